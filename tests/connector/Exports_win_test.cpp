// A connector DLL as the console meets it: the ten entry points exported under their plain names, and
// called with the contract's convention, which on 32-bit Windows is stdcall: the library takes its
// arguments off the stack. A caller and a library that disagree leave the stack pointer out of place after
// every call, which these tests measure.
#include "ConnectorApi.h"

#include "Recording.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const char *const EntryPoints[] = {"CreateConnector", "FreeConnector", "PrepareConnection", "AddDriver", "AddParam",
                                   "Connect", "Disconnect", "ExecSQL", "ExecSelect", "GetLastError"};

class Library {
public:
    explicit Library(const char *path) : module_(LoadLibraryA(path)) {}
    ~Library()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    HMODULE module() const { return module_; }
    template <typename Function>
    Function entry(const char *name) const
    {
        return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

// Whether `address` lies inside the image of `module`.
bool inside(HMODULE module, const void *address)
{
    const auto *base = reinterpret_cast<const std::uint8_t *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const auto *at = static_cast<const std::uint8_t *>(address);
    return at >= base && at < base + nt->OptionalHeader.SizeOfImage;
}

TEST(Exports, TheTenEntryPointsAreThereByTheirPlainNamesAndAreTheLibrarysOwn)
{
    const Library library(RECORDING_LIBRARY);
    ASSERT_NE(library.module(), nullptr);
    for (const char *name : EntryPoints) {
        SCOPED_TRACE(name);
        void *address = library.entry<void *>(name);
        ASSERT_NE(address, nullptr);
        // Not a function of some other module that the link happened to see (kernel32's GetLastError).
        EXPECT_TRUE(inside(library.module(), address));
    }
    // The decorated forms of a 32-bit stdcall export are not what a library of the contract exports.
    for (const char *decorated : {"ExecSelect@20", "_ExecSelect@20", "CreateConnector@0", "GetLastError@4"})
        EXPECT_EQ(library.entry<void *>(decorated), nullptr) << decorated;
}

void QV_CONNECTOR_CALL ignoreRow(int32_t, const char *, int32_t) {}

// The stack pointer as a callee sees it: the address of a local one frame down.
[[gnu::noinline]] std::uintptr_t stackMark()
{
    volatile char here = 0;
    return reinterpret_cast<std::uintptr_t>(&here);
}

// Calls `function` and answers how far the stack pointer moved across the call: 0 when caller and callee
// agree on who takes the arguments off. The variable-sized allocation makes this frame restore the stack
// pointer from its frame pointer on return, so a call that moved it cannot take the test down with it.
template <typename Function, typename... Arguments>
[[gnu::noinline]] std::intptr_t stackMovedBy(Function function, Arguments... arguments)
{
    volatile std::size_t size = 16;
    volatile char *anchor = static_cast<char *>(__builtin_alloca(size));
    anchor[0] = 0;
    const std::uintptr_t before = stackMark();
    function(arguments...);
    const std::uintptr_t after = stackMark();
    anchor[0] = 1;
    return static_cast<std::intptr_t>(after - before);
}

// How far each entry point called through the contract's types moves the stack, in the order of
// EntryPoints.
std::vector<std::intptr_t> stackMovesOf(const char *path)
{
    const Library library(path);
    EXPECT_NE(library.module(), nullptr);
    if (library.module() == nullptr)
        return {};
    return {
        stackMovedBy(library.entry<QvCreateConnector>("CreateConnector")),
        stackMovedBy(library.entry<QvFreeConnector>("FreeConnector"), 1),
        stackMovedBy(library.entry<QvPrepareConnection>("PrepareConnection")),
        stackMovedBy(library.entry<QvAddDriver>("AddDriver"), "Driver=x"),
        stackMovedBy(library.entry<QvAddParam>("AddParam"), "Param=y"),
        stackMovedBy(library.entry<QvConnect>("Connect"), 1),
        stackMovedBy(library.entry<QvDisconnect>("Disconnect"), 1),
        stackMovedBy(library.entry<QvExecSQL>("ExecSQL"), 1, "update t set a=1"),
        stackMovedBy(library.entry<QvExecSelect>("ExecSelect"), 1, "select 1", 10, 0, &ignoreRow),
        stackMovedBy(library.entry<QvGetLastError>("GetLastError"), 1),
    };
}

TEST(Exports, EveryEntryPointLeavesTheStackAsItFoundIt)
{
    const Recording recording(RECORDING_LIBRARY); // keeps the one instance loaded, to read what it got
    const std::vector<std::intptr_t> moves = stackMovesOf(RECORDING_LIBRARY);
    ASSERT_EQ(moves.size(), std::size(EntryPoints));
    for (std::size_t i = 0; i < moves.size(); ++i)
        EXPECT_EQ(moves[i], 0) << EntryPoints[i];
    // The calls reached the library with every argument where the library looks for it.
    EXPECT_EQ(recording.calls(), "CreateConnector()\n"
                                 "FreeConnector(1)\n"
                                 "PrepareConnection()\n"
                                 "AddDriver(\"Driver=x\")\n"
                                 "AddParam(\"Param=y\")\n"
                                 "Connect(1)\n"
                                 "Disconnect(1)\n"
                                 "ExecSQL(1,\"update t set a=1\")\n"
                                 "ExecSelect(1,\"select 1\",10,0)\n"
                                 "GetLastError(1)\n");
}

// The measurement itself can fail: a library built with the C convention, called the contract's way,
// leaves the stack out of place by the bytes of its arguments on 32-bit Windows. (On x86_64 there is one
// convention, and nothing to get wrong.)
TEST(Exports, ALibraryBuiltWithTheWrongConventionIsCaught)
{
    const std::vector<std::intptr_t> moves = stackMovesOf(CDECL_LIBRARY);
    ASSERT_EQ(moves.size(), std::size(EntryPoints));
    const int argumentBytes[] = {0, 4, 0, 4, 4, 4, 4, 8, 20, 4};
    for (std::size_t i = 0; i < moves.size(); ++i) {
        SCOPED_TRACE(EntryPoints[i]);
        if (sizeof(void *) == 4)
            EXPECT_EQ(moves[i], -argumentBytes[i]);
        else
            EXPECT_EQ(moves[i], 0);
    }
}

} // namespace
