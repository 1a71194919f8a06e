// The contract header, alone, as C++20.
#define QV_CONNECTOR_IMPLEMENTATION
#include "ConnectorApi.h"

#include <type_traits>

// The convention is part of each type: on 32-bit Windows a pointer without it is another type.
static_assert(std::is_same_v<QvExecSelect, int32_t(QV_CONNECTOR_CALL *)(int32_t, const char *, int32_t, int32_t, QvRowCallback)>);
static_assert(std::is_same_v<QvRowCallback, void(QV_CONNECTOR_CALL *)(int32_t, const char *, int32_t)>);
static_assert(std::is_same_v<QvGetLastError, const char *(QV_CONNECTOR_CALL *)(int32_t)>);
static_assert(std::is_same_v<QvFreeConnector, int32_t(QV_CONNECTOR_CALL *)(int32_t)>);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(!std::is_same_v<QvFreeConnector, int32_t (*)(int32_t)>);
#endif
static_assert(std::is_same_v<decltype(&ExecSQL), QvExecSQL>);
static_assert(std::is_same_v<decltype(&AddParam), QvAddParam>);

int connectorApiAloneCxx()
{
    return 0;
}
