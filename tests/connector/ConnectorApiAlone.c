/* The contract header, alone, as C11: every type must be usable with nothing else included. */
#define QV_CONNECTOR_IMPLEMENTATION
#include "ConnectorApi.h"

int connectorApiAloneC(void);
int connectorApiAloneC(void)
{
    QvExecSelect select = 0;
    QvRowCallback callback = 0;
    QvGetLastError lastError = 0;
    return (select == 0) + (callback == 0) + (lastError == 0) + (int)sizeof(int32_t);
}
