/*
 * Fixes the binary layout that browser and plug-in share; it holds declarations only. The two
 * sides trade function tables when the library is set up, each headed by its size and version so
 * that sides of different age can tell how much is there. After that an NPP stands for each
 * instance, while NPObject, NPClass and NPVariant carry scripting in both directions. Fields are
 * found by offset, so their order, width and number count, not their names.
 */
#pragma once
// The public C interface between a browser and an NPAPI plug-in, as far as
// this kit uses it: value types, the scripting objects, and the two function
// tables. Written from the published interface; layouts and numbers are the
// browsers' ABI and must not change.

#include <stdint.h>

#ifdef _WIN32
// Applies to the exported entry points alone; the function pointers in the tables below use the
// default convention.
#define TOV_NP_CALL __stdcall  // the exported entry points on Windows
#else
#define TOV_NP_CALL
#endif

extern "C" {

typedef int16_t NPError;
typedef int16_t NPReason;
// One byte wide. Answers written through a void pointer, as for NPPVpluginNeedsXEmbed, must use
// exactly this type or they overwrite the bytes beside it.
typedef unsigned char NPBool;
typedef char* NPMIMEType;
typedef char NPUTF8;

// Zero is success, so code tests against NPERR_NO_ERROR and hands any other value on.
enum {
    NPERR_NO_ERROR = 0,
    NPERR_GENERIC_ERROR = 1,
    NPERR_INVALID_INSTANCE_ERROR = 2,
    NPERR_INVALID_FUNCTABLE_ERROR = 3,
    NPERR_MODULE_LOAD_FAILED_ERROR = 4,
    NPERR_OUT_OF_MEMORY_ERROR = 5,
    NPERR_INVALID_PLUGIN_ERROR = 6,
    NPERR_INVALID_PLUGIN_DIR_ERROR = 7,
    NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
    NPERR_INVALID_PARAM = 9,
};

// Values of the mode argument of NPP_New: a plug-in embedded in a page, or one that fills it.
enum { NP_EMBED = 1, NP_FULL = 2 };
enum { NP_NORMAL = 1 };  // stream type

// The browser's major version of the interface; the minor one tells which
// calls exist.
enum { NP_VERSION_MAJOR = 0, NP_VERSION_MINOR_ASYNC_CALL = 19 };

// The address of this structure identifies the instance. Each side keeps its own state in its own
// field and leaves the other's alone.
typedef struct _NPP {
    void* pdata;  // the plug-in's
    void* ndata;  // the browser's
} NPP_t;
typedef NPP_t* NPP;

// State that one instance may leave for the next; this kit hands back null.
typedef struct _NPSavedData {
    int32_t len;
    void* buf;
} NPSavedData;

typedef struct _NPRect {
    // The order is top, left, bottom, right, and the last two are edges, not a height and a width.
    uint16_t top, left, bottom, right;
} NPRect;

// Window means a native window of the plug-in's own; Drawable means windowless, drawing on the
// browser's surface.
typedef enum { NPWindowTypeWindow = 1, NPWindowTypeDrawable = 2 } NPWindowType;

typedef struct _NPWindow {
    // Its meaning follows type: a window handle or a drawing surface. Null with NPWindowTypeWindow
    // says that the window is gone.
    void* window;
    int32_t x, y;
    uint32_t width, height;
    NPRect clipRect;
#if !defined(_WIN32)
    // This field moves type: with 8-byte pointers type lies at offset 32 on Windows and at 40
    // elsewhere. Without the condition one of the two would read the wrong bytes.
    void* ws_info;
#endif
    NPWindowType type;
} NPWindow;

typedef struct _NPStream {
    void* pdata;
    void* ndata;
    const char* url;
    uint32_t end;
    uint32_t lastmodified;
    void* notifyData;
    const char* headers;
} NPStream;

// Left incomplete, which is enough for passing pointers to it.
typedef struct _NPPrint NPPrint;

// What the browser asks of the plug-in.
typedef enum {
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    // This value and the next also travel the other way: the plug-in sets them through the
    // browser's setvalue.
    NPPVpluginWindowBool = 3,
    NPPVpluginTransparentBool = 4,
    NPPVpluginNeedsXEmbed = 14,
    // The object handed out carries a reference that the browser releases.
    NPPVpluginScriptableNPObject = 15,
} NPPVariable;

// What the plug-in asks of the browser.
typedef enum {
    // Numbered apart from NPPVariable: 14 asks here whether the browser supports XEmbed, there
    // whether the plug-in needs it. Mixing the two enums gives a wrong question, not an error.
    NPNVxDisplay = 1,
    NPNVToolkit = 13,
    NPNVSupportsXEmbedBool = 14,
    // Comes back with a reference added, so the asker must release it.
    NPNVWindowNPObject = 15,
    NPNVPluginElementNPObject = 16,
    NPNVSupportsWindowless = 17,
} NPNVariable;

// Scripting.
typedef void* NPIdentifier;

typedef struct _NPString {
    const NPUTF8* UTF8Characters;
    // Counts bytes, not characters: a single é has length 2. The text need not end in a zero byte,
    // so read no further than this.
    uint32_t UTF8Length;
} NPString;

typedef enum {
    // Stands for undefined in script. It is zero, so a zeroed variant is a valid one with nothing
    // to release.
    NPVariantType_Void,
    NPVariantType_Null,
    NPVariantType_Bool,
    NPVariantType_Int32,
    NPVariantType_Double,
    NPVariantType_String,
    NPVariantType_Object,
} NPVariantType;

struct NPObject;

typedef struct _NPVariant {
    // Tells which member of the union may be read; Void and Null use none of them.
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
        NPObject* objectValue;
    } value;
} NPVariant;

struct NPClass;

// A plug-in's own object type begins with these fields and adds its data behind them, as
// NpapiScriptableObject does by inheritance. The count is changed through retainobject and
// releaseobject, not by hand.
struct NPObject {
    NPClass* _class;
    uint32_t referenceCount;
};

typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
// Runs when the last reference goes; it must undo what the class's allocate did.
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
// Comes when the instance goes, possibly while references remain, so the object's memory must stay
// until deallocate.
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
// False means that the call was not carried out. On true the caller owns what result holds and
// releases it.
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                    NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
// The array is allocated with the browser's memalloc, and whoever asked frees it with memfree.
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

// Announces a class structure that reaches as far as enumerate and construct.
enum { NP_CLASS_STRUCT_VERSION = 3 };

// One class serves many objects, which point to it through _class, so it must outlive them all.
struct NPClass {
    uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
    NPEnumerationFunctionPtr enumerate;
    NPConstructFunctionPtr construct;
};

// The plug-in's functions, filled in by the plug-in.
typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                                  char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                        uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
// Takes an NPNVariable, while the browser's own setvalue takes an NPPVariable: each side sets
// values from the other's list.
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);

typedef struct _NPPluginFuncs {
    // Set by the browser to the bytes it has room for; fillPluginFuncs writes no further and
    // leaves this field as it is.
    uint16_t size;
    uint16_t version;
    NPP_NewProcPtr newp;
    NPP_DestroyProcPtr destroy;
    NPP_SetWindowProcPtr setwindow;
    NPP_NewStreamProcPtr newstream;
    NPP_DestroyStreamProcPtr destroystream;
    NPP_StreamAsFileProcPtr asfile;
    NPP_WriteReadyProcPtr writeready;
    NPP_WriteProcPtr write;
    NPP_PrintProcPtr print;
    NPP_HandleEventProcPtr event;
    NPP_URLNotifyProcPtr urlnotify;
    // Not filled in by this kit, but it must stay, or getvalue and setvalue would move up one
    // place.
    void* javaClass;
    NPP_GetValueProcPtr getvalue;
    NPP_SetValueProcPtr setvalue;
    // Later fields (focus, redirects, site data) are left to the browser's defaults.
} NPPluginFuncs;

// The browser's functions, in the browser's order. Only the ones this kit
// calls have their exact types; the rest are kept as placeholders.
typedef void* NPN_Unused;

typedef struct _NPNetscapeFuncs {
    // The bytes the browser really supplies; setBrowserFuncs leaves every field beyond them null.
    uint16_t size;
    uint16_t version;
    // Each placeholder is as wide as a function pointer and holds the later ones in place. With
    // 8-byte pointers memalloc lies at offset 72, behind an 8-byte head and eight placeholders;
    // dropping one would make calls land in the wrong function.
    NPN_Unused geturl;
    NPN_Unused posturl;
    NPN_Unused requestread;
    NPN_Unused newstream;
    NPN_Unused write;
    NPN_Unused destroystream;
    NPN_Unused status;
    NPN_Unused uagent;
    // Memory that changes hands between the two sides comes from here and goes back through
    // memfree, not through free or delete.
    void* (*memalloc)(uint32_t size);
    void (*memfree)(void* ptr);
    NPN_Unused memflush;
    NPN_Unused reloadplugins;
    NPN_Unused getJavaEnv;
    NPN_Unused getJavaPeer;
    NPN_Unused geturlnotify;
    NPN_Unused posturlnotify;
    NPError (*getvalue)(NPP instance, NPNVariable variable, void* value);
    NPError (*setvalue)(NPP instance, NPPVariable variable, void* value);
    NPN_Unused invalidaterect;
    NPN_Unused invalidateregion;
    NPN_Unused forceredraw;
    // The same name gives the same identifier each time, so identifiers can be compared as plain
    // values, and they are not freed.
    NPIdentifier (*getstringidentifier)(const NPUTF8* name);
    void (*getstringidentifiers)(const NPUTF8** names, int32_t nameCount, NPIdentifier* identifiers);
    NPIdentifier (*getintidentifier)(int32_t intid);
    bool (*identifierisstring)(NPIdentifier identifier);
    // The string returned is the caller's to free with memfree.
    NPUTF8* (*utf8fromidentifier)(NPIdentifier identifier);
    int32_t (*intfromidentifier)(NPIdentifier identifier);
    NPObject* (*createobject)(NPP npp, NPClass* aClass);
    // Returns the object it was given with one more reference, so a single expression can retain
    // and store it.
    NPObject* (*retainobject)(NPObject* obj);
    void (*releaseobject)(NPObject* obj);
    bool (*invoke)(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args, uint32_t argCount,
                   NPVariant* result);
    bool (*invokeDefault)(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount, NPVariant* result);
    bool (*evaluate)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
    bool (*getproperty)(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result);
    bool (*setproperty)(NPP npp, NPObject* obj, NPIdentifier propertyName, const NPVariant* value);
    bool (*removeproperty)(NPP npp, NPObject* obj, NPIdentifier propertyName);
    bool (*hasproperty)(NPP npp, NPObject* obj, NPIdentifier propertyName);
    bool (*hasmethod)(NPP npp, NPObject* obj, NPIdentifier propertyName);
    // Frees the string or drops the object reference inside the variant, not the variant structure
    // itself.
    void (*releasevariantvalue)(NPVariant* variant);
    void (*setexception)(NPObject* obj, const NPUTF8* message);
    NPN_Unused pushpopupsenabledstate;
    NPN_Unused poppopupsenabledstate;
    bool (*enumerate)(NPP npp, NPObject* obj, NPIdentifier** identifier, uint32_t* count);
    // Has func run later on the browser's main thread; this is how another thread gets work there,
    // since the other functions belong to the main thread.
    void (*pluginthreadasynccall)(NPP instance, void (*func)(void*), void* userData);
    NPN_Unused construct;
    NPN_Unused getvalueforurl;
    NPN_Unused setvalueforurl;
    NPN_Unused getauthenticationinfo;
    NPN_Unused scheduletimer;
    NPN_Unused unscheduletimer;
    NPN_Unused popupcontextmenu;
    NPN_Unused convertpoint;
    NPN_Unused handleevent;
    NPN_Unused unfocusinstance;
    NPN_Unused urlredirectresponse;
} NPNetscapeFuncs;

}  // extern "C"
