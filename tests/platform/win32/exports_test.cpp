// kavrolink.dll's export table and calling convention, seen from a program that loads it:
// exactly the ten names with their ordinals, the same function by name and by ordinal, each
// removing its own arguments from the stack (32-bit: x64 has one calling convention, in which
// the caller owns the stack), and nothing imported beyond the system's DLLs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/kavrolink_module.h"
#include "platform/win32/win32_test_support.h"

#if defined(__i386__)
// KavroCallMeasured(fn, count, args, &result): pushes `count` 4-byte arguments (args[0] last,
// so it is the first argument), calls fn, stores its result and returns how many bytes of
// arguments the callee removed from the stack. The stack is put back either way, so a callee
// with the wrong convention is measured, not crashed on.
extern "C" int KavroCallMeasured(const void* fn, int count, const uint32_t* args,
                                 uint32_t* result);
asm(R"(
    .text
    .globl _KavroCallMeasured
_KavroCallMeasured:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %ecx
    movl 16(%ebp), %esi
    movl %esp, %edi
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl %esp, %ebx
    call *8(%ebp)
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl %esp, %eax
    subl %ebx, %eax
    movl %edi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#endif

namespace kavro::testing::win32 {

namespace {

struct ExportRow {
    const char* name;
    WORD ordinal;
    int argumentBytes;
};
constexpr ExportRow kExports[] = {
    {"KAVROLookupLinkIDByName", 1, 8},
    {"KAVROGetLinkHelpType", 2, 8},
    {"KAVROLink", 3, 12},
    {"KAVROLinkEx", 4, 12},
    {"KAVROLookupLinkIDByNameEx", 5, 8},
    {"_KAVROPreLinkTestLink@8", 6, 8},
    {"KAVROPreLinkTestLinkEx", 7, 8},
    {"_KavroHandleContextSensitiveHelp@12", 8, 12},
    {"_KavroHandleHelpButton@12", 9, 12},
    {"_KavroValidateLink@8", 10, 8},
};

template <typename T>
const T* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + rva);
}

// The headers of the process's own architecture (PE32 for 32-bit, PE32+ for x64): a module
// this program could load has no other.
const IMAGE_NT_HEADERS* Headers(HMODULE module) {
    auto const* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    return At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
}

class KavroLinkExportTable : public ::testing::Test {
protected:
    void SetUp() override {
        m_hModule = KavroLinkModule();
        ASSERT_NE(m_hModule, nullptr) << "kavrolink.dll did not load from " << KavroLinkPath();
    }
    HMODULE m_hModule = nullptr;
};

TEST_F(KavroLinkExportTable, IsTheDllThatWasAskedFor) {
    char path[MAX_PATH];
    DWORD const length = GetModuleFileNameA(m_hModule, path, sizeof path);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof path);
    EXPECT_STRCASEEQ(path, KavroLinkPath().c_str());
}

TEST_F(KavroLinkExportTable, IsBuiltForThisProcesssArchitecture) {
#if defined(__x86_64__)
    EXPECT_EQ(Headers(m_hModule)->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(Headers(m_hModule)->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
#else
    EXPECT_EQ(Headers(m_hModule)->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(Headers(m_hModule)->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
#endif
}

TEST_F(KavroLinkExportTable, HoldsExactlyTheTenNamesWithTheirOrdinals) {
    const IMAGE_DATA_DIRECTORY& entry =
        Headers(m_hModule)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(entry.VirtualAddress, 0u);
    auto const* directory = At<IMAGE_EXPORT_DIRECTORY>(m_hModule, entry.VirtualAddress);
    EXPECT_STRCASEEQ(At<char>(m_hModule, directory->Name), "kavrolink.dll");
    EXPECT_EQ(directory->Base, 1u);
    EXPECT_EQ(directory->NumberOfFunctions, 10u);
    ASSERT_EQ(directory->NumberOfNames, 10u);

    auto const* names = At<DWORD>(m_hModule, directory->AddressOfNames);
    auto const* ordinals = At<WORD>(m_hModule, directory->AddressOfNameOrdinals);
    std::map<std::string, WORD> exported;
    for (DWORD i = 0; i < directory->NumberOfNames; ++i)
        exported[At<char>(m_hModule, names[i])] = static_cast<WORD>(ordinals[i] + directory->Base);
    std::map<std::string, WORD> expected;
    for (const ExportRow& row : kExports) expected[row.name] = row.ordinal;
    EXPECT_EQ(exported, expected);
}

TEST_F(KavroLinkExportTable, EachNameAndItsOrdinalFindTheSameFunction) {
    for (const ExportRow& row : kExports) {
        FARPROC byName = GetProcAddress(m_hModule, row.name);
        FARPROC byOrdinal = GetProcAddress(m_hModule, MAKEINTRESOURCEA(row.ordinal));
        EXPECT_NE(byName, nullptr) << row.name;
        EXPECT_EQ(byName, byOrdinal) << row.name;
    }
    // The undecorated forms of the four decorated exports are not there.
    for (const char* name : {"KAVROPreLinkTestLink", "KavroHandleContextSensitiveHelp",
                             "KavroHandleHelpButton", "KavroValidateLink", "DllMain",
                             "KAVROLink@12", "_KAVROLink@12", "KAVROPreLinkTestLink@8"})
        EXPECT_EQ(GetProcAddress(m_hModule, name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(m_hModule, MAKEINTRESOURCEA(11)), nullptr);
}

TEST_F(KavroLinkExportTable, ImportsOnlyTheSystemsOwnLibraries) {
    const IMAGE_DATA_DIRECTORY& entry =
        Headers(m_hModule)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(entry.VirtualAddress, 0u);
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
    std::vector<std::string> imported;
    for (auto const* import = At<IMAGE_IMPORT_DESCRIPTOR>(m_hModule, entry.VirtualAddress);
         import->Name != 0; ++import) {
        std::string name = At<char>(m_hModule, import->Name);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        imported.push_back(name);
        // No runtime of the compiler: libgcc, libstdc++ and winpthread are linked in.
        EXPECT_EQ(name.find("libgcc"), std::string::npos) << name;
        EXPECT_EQ(name.find("libstdc++"), std::string::npos) << name;
        EXPECT_EQ(name.find("winpthread"), std::string::npos) << name;
        std::string const path = std::string(system) + "\\" + name;
        EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES)
            << name << " is not a library of the system directory";
    }
    EXPECT_NE(std::find(imported.begin(), imported.end(), "kernel32.dll"), imported.end());
}

TEST_F(KavroLinkExportTable, CarriesTheMessageTableAsItsStringTable) {
    struct Message {
        UINT id;
        const char* text;
    } const messages[] = {
#define KAVRO_MESSAGE(id, name, text) {id, text},
#include "resources/messages.inc"
#undef KAVRO_MESSAGE
    };
    for (const Message& message : messages) {
        char buffer[512] = {};
        int const copied = LoadStringA(m_hModule, message.id, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, copied > 0 ? static_cast<size_t>(copied) : 0), message.text)
            << message.id;
    }
    char buffer[64] = {};
    for (UINT id : {23320u, 23328u, 23329u}) EXPECT_EQ(LoadStringA(m_hModule, id, buffer, 64), 0);
}

// ---- stdcall: the callee removes its arguments -------------------------------------------------

#if defined(__i386__)

TEST_F(KavroLinkExportTable, EveryFunctionRemovesItsOwnArguments) {
    // Arguments that end each call early and open nothing: an unknown link, a null device
    // object where the function refuses one, a menu-item help request.
    HELPINFO menuHelp{};
    menuHelp.cbSize = sizeof menuHelp;
    menuHelp.iContextType = HELPINFO_MENUITEM;
    KAVRO_HELPENTRY const table[] = {{120, 57}, {0, 0}};
    static const char kDevice[] = "#Nowhere#M0";
    static const char kName[] = "NoSuchName";
    auto word = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
    struct Call {
        const char* name;
        std::vector<uint32_t> args;
        uint32_t result;
    } const calls[] = {
        {"KAVROLookupLinkIDByName", {word(kName), 0}, 0},
        {"KAVROGetLinkHelpType", {999, 0}, 0},
        {"KAVROLink", {999, word(kDevice), 0}, 0},
        {"KAVROLinkEx", {999, 0, 0}, 0},
        {"KAVROLookupLinkIDByNameEx", {word(kName), 0}, 0},
        {"_KAVROPreLinkTestLink@8", {999, word(kDevice)}, 0},
        {"KAVROPreLinkTestLinkEx", {57, 0}, 0},  // a null device object: 0 at once
        {"_KavroHandleContextSensitiveHelp@12", {0, word(table), word(&menuHelp)}, 0},
        {"_KavroHandleHelpButton@12", {0, 0, 999}, 0},
        {"_KavroValidateLink@8", {0, 57}, 0},
    };
    for (const Call& call : calls) {
        const ExportRow* row = std::find_if(std::begin(kExports), std::end(kExports),
                                            [&](const ExportRow& r) { return std::strcmp(r.name, call.name) == 0; });
        ASSERT_NE(row, std::end(kExports));
        auto const* function = reinterpret_cast<const void*>(GetProcAddress(m_hModule, call.name));
        ASSERT_NE(function, nullptr) << call.name;
        uint32_t result = 0xDEADBEEF;
        int const removed = KavroCallMeasured(function, static_cast<int>(call.args.size()),
                                              call.args.data(), &result);
        EXPECT_EQ(removed, row->argumentBytes) << call.name;
        EXPECT_EQ(result, call.result) << call.name;
    }
}

TEST(KavroCallMeasured, TellsTheConventionsApart) {
    // The measuring helper itself: a cdecl function removes nothing, a stdcall one its bytes.
    struct Local {
        static int __cdecl Cdecl(int a, int b) { return a - b; }
        static int __stdcall Stdcall(int a, int b) { return a - b; }
    };
    uint32_t const args[] = {7, 3};
    uint32_t result = 0;
    EXPECT_EQ(KavroCallMeasured(reinterpret_cast<const void*>(&Local::Cdecl), 2, args, &result), 0);
    EXPECT_EQ(result, 4u);
    EXPECT_EQ(KavroCallMeasured(reinterpret_cast<const void*>(&Local::Stdcall), 2, args, &result), 8);
    EXPECT_EQ(result, 4u);
}
#endif

}  // namespace
}  // namespace kavro::testing::win32
