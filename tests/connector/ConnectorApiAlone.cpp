// The contract header, alone, as C++20.
#define QV_CONNECTOR_IMPLEMENTATION
#include "ConnectorApi.h"

#include <type_traits>

static_assert(std::is_same_v<QvExecSelect, int32_t (*)(int32_t, const char *, int32_t, int32_t, QvRowCallback)>);
static_assert(std::is_same_v<QvRowCallback, void (*)(int32_t, const char *, int32_t)>);
static_assert(std::is_same_v<QvGetLastError, const char *(*)(int32_t)>);
static_assert(std::is_same_v<QvFreeConnector, int32_t (*)(int32_t)>);
static_assert(std::is_same_v<decltype(&ExecSQL), QvExecSQL>);
static_assert(std::is_same_v<decltype(&AddParam), QvAddParam>);

int connectorApiAloneCxx()
{
    return 0;
}
