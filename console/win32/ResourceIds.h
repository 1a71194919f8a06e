// The identifiers of the program's own resources (duDiruVIZ.rc.in), for the resource compiler and the code.
#pragma once

// The program's icon: Explorer shows the first icon group of a program, so it comes first.
#define DUDIRUVIZ_ICON 1
