/*
 * Gives the ActiveX tests child processes, registry exports and COM objects that play the page.
 * Both run overloads go through runWith, which waits with a limit and ends a child that exceeds
 * it; exportKey builds on run and reads reg.exe's file back as narrow text. PageFunction turns
 * calls into text with describe and is reference counted, whereas PropertyBag lives as long as its
 * owner keeps it.
 */
#include "ComTestSupport.h"

#include <tlhelp32.h>

#include <cstdio>
#include <sstream>

namespace comtest {

namespace {

// Passing 0 makes Windows pick a unique name and create the empty file, so callers that need the
// name unused delete the file first.
std::wstring tempFile(const wchar_t* prefix) {
    wchar_t folder[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, prefix, 0, file);
    return file;
}

// A file that cannot be opened reads as empty text. Sharing for writing lets the read work while
// another process still has the file open to write.
std::string readAll(const std::wstring& path) {
    std::string out;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(handle);
    return out;
}

// A null output leaves the child on default handles and turns inheritance off. The result stays -1
// unless the child started and ended within the limit.
int runWith(const std::wstring& commandLine, HANDLE output, DWORD timeoutMs) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = output;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, output != nullptr, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    int code = -1;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD exit = 0;
        GetExitCodeProcess(process.hProcess, &exit);
        code = static_cast<int>(exit);
    } else {
        TerminateProcess(process.hProcess, 1);  // regsvr32 spins on a bad script
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace

int run(const std::wstring& commandLine, DWORD timeoutMs) { return runWith(commandLine, nullptr, timeoutMs); }

int run(const std::wstring& commandLine, std::string& output, DWORD timeoutMs) {
    std::wstring path = tempFile(L"out");
    // TRUE makes the handle inheritable; without it the child would be given a handle value that
    // means nothing in its own process.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    int code = runWith(commandLine, file, timeoutMs);
    CloseHandle(file);
    output = readAll(path);
    DeleteFileW(path.c_str());
    return code;
}

// The extension is appended to the whole unique name, giving something like tov1A2B.tmp.js. The
// empty .tmp file is removed first, and the caller deletes the new one.
std::wstring writeTempFile(const std::wstring& extension, const std::string& text) {
    std::wstring path = tempFile(L"tov");
    DeleteFileW(path.c_str());
    path += extension;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

std::wstring systemFolder() {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length);
}

int threadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread;
    thread.dwSize = sizeof thread;
    int count = 0;
    // The snapshot holds the threads of the whole system, whatever process id is passed, so the
    // owner is compared here.
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
        if (thread.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

std::string exportKey(const std::wstring& key) {
    std::wstring path = tempFile(L"reg");
    const wchar_t* file = path.c_str();
    DeleteFileW(file);
    std::string out;
    if (run(L"\"" + systemFolder() + L"\\reg.exe\" export \"" + key + L"\" \"" + file + L"\" /y") != 0) return out;
    HANDLE handle = CreateFileW(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return out;
    std::wstring text;
    wchar_t buffer[4096];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got / sizeof(wchar_t));
    CloseHandle(handle);
    DeleteFileW(file);
    // UTF-16LE with a byte-order mark and CRLF line ends.
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    // Dropping carriage returns lets tests compare with plain "\n", and a character beyond ASCII
    // becomes '?'.
    for (wchar_t c : text) {
        if (c == L'\r') continue;
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string describe(const VARIANT& value) {
    switch (V_VT(&value)) {
    case VT_EMPTY: return "undefined";
    case VT_NULL: return "null";
    case VT_BOOL: return V_BOOL(&value) ? "true" : "false";
    case VT_I4: return std::to_string(V_I4(&value));
    case VT_R8: {
        std::ostringstream text;
        // The stream's default precision keeps six significant digits: 13.5 prints as "13.5",
        // 1234567 as "1.23457e+06".
        text << V_R8(&value);
        return text.str();
    }
    case VT_BSTR: {
        std::string out;
        // Counts by SysStringLen, which is 0 for a null BSTR, so null gives "" and embedded zero
        // characters do not cut the text short.
        for (UINT i = 0; i < SysStringLen(V_BSTR(&value)); ++i) {
            wchar_t c = V_BSTR(&value)[i];
            out += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return out;
    }
    case VT_DISPATCH: return "object";
    default: return "vt " + std::to_string(V_VT(&value));
    }
}

PageFunction* PageFunction::create() { return new PageFunction(); }

// Gives back the references Invoke took. A test that releases one itself must also remove it from
// objectArgs, or it is released twice.
PageFunction::~PageFunction() {
    for (IDispatch* object : objectArgs) object->Release();
}

STDMETHODIMP PageFunction::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) PageFunction::Release() {
    ULONG left = --references;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP PageFunction::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

// Accepts any name, so a page function seems to have whatever member is asked for. Ids start at 1
// because 0 is DISPID_VALUE, the function itself; Invoke finds the name at id - 1. Asking twice
// for a name gives two ids for the same text.
STDMETHODIMP PageFunction::GetIDsOfNames(REFIID, LPOLESTR* requested, UINT count, LCID, DISPID* ids) {
    for (UINT i = 0; i < count; ++i) {
        names.push_back(requested[i]);
        ids[i] = static_cast<DISPID>(names.size());
    }
    return S_OK;
}

STDMETHODIMP PageFunction::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                  UINT*) {
    Call call;
    if (id != DISPID_VALUE) {
        if (id < 1 || static_cast<size_t>(id) > names.size()) return DISP_E_MEMBERNOTFOUND;
        for (wchar_t c : names[id - 1]) call.member += static_cast<char>(c);
    }
    // DISPPARAMS holds arguments last first: for f(a, b), rgvarg[0] is b. Counting down records a,
    // then b.
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) {
        const VARIANT& arg = params->rgvarg[i - 1];
        call.args.push_back(describe(arg));
        if (V_VT(&arg) == VT_DISPATCH && V_DISPATCH(&arg)) {
            // The caller's arguments are guaranteed only during the call, so keeping the object
            // needs a reference of its own.
            V_DISPATCH(&arg)->AddRef();
            objectArgs.push_back(V_DISPATCH(&arg));
        }
    }
    calls.push_back(call);
    if (result) VariantInit(result);
    return S_OK;
}

// Both bases derive from IUnknown, so the cast names one. IUnknown goes through IPropertyBag each
// time, which keeps the object's COM identity stable. No AddRef is needed because the counts are
// constants.
STDMETHODIMP PropertyBag::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyBag))
        *object = static_cast<IPropertyBag*>(this);
    else if (IsEqualIID(iid, IID_IPropertyBag2))
        *object = static_cast<IPropertyBag2*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

STDMETHODIMP PropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
    for (const auto& entry : values)
        if (entry.first == name) {
            V_VT(value) = VT_BSTR;
            V_BSTR(value) = SysAllocString(entry.second.c_str());
            return S_OK;
        }
    return E_INVALIDARG;
}

// Success is told per property in results; the call itself returns S_OK even when a name is not
// found.
STDMETHODIMP PropertyBag::Read(ULONG count, PROPBAG2* properties, IErrorLog* log, VARIANT* out, HRESULT* results) {
    for (ULONG i = 0; i < count; ++i) {
        VariantInit(&out[i]);
        results[i] = Read(properties[i].pstrName, &out[i], log);
    }
    return S_OK;
}

STDMETHODIMP PropertyBag::CountProperties(ULONG* count) {
    *count = static_cast<ULONG>(values.size());
    return S_OK;
}

STDMETHODIMP PropertyBag::GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* got) {
    *got = 0;
    // With two values, first = 1 and count = 5, one property is filled and got is 1. The names
    // come from CoTaskMemAlloc, so the caller frees them.
    for (ULONG i = 0; i < count && first + i < values.size(); ++i) {
        const std::wstring& name = values[first + i].first;
        PROPBAG2 property{};
        property.dwType = PROPBAG2_TYPE_DATA;
        property.vt = VT_BSTR;
        property.pstrName = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(wchar_t)));
        wcscpy(property.pstrName, name.c_str());
        properties[i] = property;
        ++*got;
    }
    return S_OK;
}

}  // namespace comtest
