# The plug-in's seven fixed GUIDs, chosen once: every place that names one of
# them (type library, registry scripts, code) is configured from here.
set(TOV_GUID_CLSID_FBControl0            23F7A31D-2DCD-4712-B4DF-05AA8FE4F366)
set(TOV_GUID_LIBID_TovJSLib              303CA5AB-20D3-41A7-95E8-4B12C255BEBA)
set(TOV_GUID_IID_IFBControl              DE8BF5CE-6B6E-4625-8591-0BD5D0D74611)
set(TOV_GUID_IID_IFBComJavascriptObject  12EFFEB2-1166-487D-BAFA-B9B06DC8F0EC)
set(TOV_GUID_DIID_IFBComEventSource      A9055DFB-F0DF-497E-A542-9DA00FC79A01)
set(TOV_GUID_CLSID_FBComJavascriptObject 4199C89E-58B1-4E4B-925F-1A58B6957F2A)
set(TOV_GUID_AppID                       1C48BB31-398A-4D12-8005-5C8B2E7E9A80)
