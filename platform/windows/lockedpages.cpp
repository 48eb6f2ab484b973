#include "platform/lockedpages.h"

// <windows.h> first: the other Windows headers build on it.
#include <windows.h>

#include <aclapi.h>

namespace hv {

size_t MemoryPageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

LockedPages MapLockedPages(size_t bytes) {
    void* p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!p) return {};
    // Left out of the crash reports Windows Error Reporting takes (Windows 10 and later; looked up,
    // so that the program still starts where the call is missing).
    using Exclude = HRESULT(WINAPI*)(PVOID, DWORD);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
        if (auto exclude = reinterpret_cast<Exclude>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "WerRegisterExcludedMemoryBlock"))))
            exclude(p, DWORD(bytes));
    bool locked = VirtualLock(p, bytes) != 0;
    if (!locked) {
        // The working set's minimum bounds what a process may lock: raised by what is asked.
        SIZE_T low = 0, high = 0;
        if (GetProcessWorkingSetSize(GetCurrentProcess(), &low, &high) &&
            SetProcessWorkingSetSize(GetCurrentProcess(), low + bytes, high + bytes))
            locked = VirtualLock(p, bytes) != 0;
    }
    return {p, locked};
}

void MakeProcessUndumpable() {
    // No crash dialog and no report with a dump of the memory.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Other processes of the same user may see that it runs, wait for it and end it, but not
    // read its memory or start threads in it: the process's access list names nothing else.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    void* user = size ? LocalAlloc(LPTR, size) : nullptr;
    if (user && GetTokenInformation(token, TokenUser, user, size, &size)) {
        EXPLICIT_ACCESSW access{};
        access.grfAccessPermissions = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE;
        access.grfAccessMode = SET_ACCESS;
        access.grfInheritance = NO_INHERITANCE;
        access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access.Trustee.TrusteeType = TRUSTEE_IS_USER;
        access.Trustee.ptstrName = static_cast<LPWSTR>(static_cast<TOKEN_USER*>(user)->User.Sid);
        PACL acl = nullptr;
        if (SetEntriesInAclW(1, &access, nullptr, &acl) == ERROR_SUCCESS) {
            SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                            nullptr);
            LocalFree(acl);
        }
    }
    if (user) LocalFree(user);
    CloseHandle(token);
}

} // namespace hv
