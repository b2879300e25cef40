#pragma once
// What the ActiveX tests share: child processes under a time limit, the
// registry read back with `reg export`, and page-side COM objects of our
// own (a page function that records its calls, a property bag).

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

namespace comtest {

// Runs the command line; its exit code, or -1 when it did not start or had
// to be ended after timeoutMs.
int run(const std::wstring& commandLine, DWORD timeoutMs = 60000);
// The same, with the program's standard output (and errors) as text.
int run(const std::wstring& commandLine, std::string& output, DWORD timeoutMs = 60000);
std::wstring systemFolder();
// A new file in the temporary folder holding the text; its path.
std::wstring writeTempFile(const std::wstring& extension, const std::string& text);
// The threads of this process.
int threadCount();
// `reg export` of the key as UTF-8 text with "\n" line ends; empty when the
// key is missing.
std::string exportKey(const std::wstring& key);

// A value as the page would print it: texts as they are, numbers, bools,
// "undefined", "object".
std::string describe(const VARIANT& value);

// A page function (IDispatch): every call through DISPID_VALUE, and every
// call of a named member, is recorded with its arguments.
class PageFunction : public IDispatch {
public:
    static PageFunction* create();
    struct Call {
        std::string member;  // "" for the function itself
        std::vector<std::string> args;
    };
    std::vector<Call> calls;
    std::vector<IDispatch*> objectArgs;  // objects passed in, AddRef'd

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override;

private:
    virtual ~PageFunction();
    ULONG references = 1;
    std::vector<std::wstring> names;
};

// The <param> values of an embedding element, listed (IPropertyBag2) and
// read by name (IPropertyBag).
class PropertyBag : public IPropertyBag, public IPropertyBag2 {
public:
    explicit PropertyBag(std::vector<std::pair<std::wstring, std::wstring>> values) : values(std::move(values)) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override;
    STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP Read(ULONG count, PROPBAG2* properties, IErrorLog*, VARIANT* values, HRESULT* results) override;
    STDMETHODIMP Write(ULONG, PROPBAG2*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP CountProperties(ULONG* count) override;
    STDMETHODIMP GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* got) override;
    STDMETHODIMP LoadObject(LPCOLESTR, DWORD, IUnknown*, IErrorLog*) override { return E_NOTIMPL; }

private:
    std::vector<std::pair<std::wstring, std::wstring>> values;
};

// Runs the thread's messages until done() or the time is up.
template <class Done>
bool pumpUntil(Done done, DWORD timeoutMs = 10000) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

}  // namespace comtest
