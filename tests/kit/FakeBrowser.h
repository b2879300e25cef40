#pragma once
// A small NPAPI browser of our own for driving a plug-in library through its
// entry points: identifiers, objects with reference counts, the scripting
// calls routed to the objects' classes, recorded exceptions and set values,
// and a thread-async-call queue that the test pumps by hand on its thread.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "npapi.h"

namespace fakebrowser {

// The browser's table, with every function this kit calls.
NPNetscapeFuncs functions();

// Runs the async calls queued so far; returns how many ran.
int pump();
size_t queued();

// The last exception set by the plug-in, and clears it.
std::string takeException();
// Values the plug-in set for an instance, by variable.
std::map<int, void*> setValues(NPP instance);

// A page function that records the arguments of its calls (numbers as
// doubles, texts, bools).
struct PageFunction : NPObject {
    std::vector<std::vector<std::string>> calls;
};
PageFunction* newPageFunction();
uint32_t references(NPObject* object);

// Calls through the browser, the way page script would.
NPVariant number(double value);
NPVariant text(const char* value);
NPVariant object(NPObject* value);
// Calls method on the object; the result as text ("undefined", "2.5", ...);
// a set exception comes back as "exception: <message>".
std::string invoke(NPObject* target, const char* method, std::vector<NPVariant> args);
std::string getProperty(NPObject* target, const char* name);
std::string setProperty(NPObject* target, const char* name, NPVariant value);

}  // namespace fakebrowser
