// Lua classes Application and Version, and the version variables.

#include <map>
#include <stdexcept>
#include <string>

#include "binding/lua/LuaWrap.h"
#include "lang/ScopeExit.h"
#include "vnt/Application.h"
#include "vnt/Version.h"

namespace vnt {
namespace lua {

namespace {

// The expected type shown in argument errors, shared by the functions here that take a text.
char const kTextType[] = "std::string const &";

// ---- Application ----

int Application_setRequestTimeout(lua_State* L) {
  char const* const name = "vnt::Application::setRequestTimeout";
  VNT_LUA_CHECK_COUNT(L, name, 1);
  if (!isNumberArg(L, 1)) return argTypeError(L, name, 1, "int");
  // Converted before the guarded part, so the lambda captures a plain number and no longer depends
  // on the Lua stack.
  int32_t milliseconds = toInt(L, 1);
  return guardedCall(L, [milliseconds] {
    Application::setRequestTimeout(milliseconds);
    return 0;
  });
}

// Shared by the three forms below, so their errors name the same function whichever was chosen.
char const kInitialize[] = "vnt::Application::initialize";

// The checks repeat those of Application_initialize, so this form also holds when called without
// the dispatcher.
int initializeWithNames(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, kInitialize, 2);
  if (!isStringArg(L, 1)) return argTypeError(L, kInitialize, 1, kTextType);
  if (!isStringArg(L, 2)) return argTypeError(L, kInitialize, 2, kTextType);
  size_t publisherLength = 0;
  size_t productLength = 0;
  // The length is taken along with the pointer so that a text with a zero byte inside stays whole:
  // "a\0b" arrives as three characters, not one.
  char const* publisher = toText(L, 1, &publisherLength);
  char const* product = toText(L, 2, &productLength);
  // The std::string objects are made only inside the guarded call. Building them can throw, and a
  // Lua error raised by the checks above may leave by longjmp, which would skip their destructors.
  return guardedCall(L, [&] {
    Application::initialize(std::string(publisher, publisherLength), std::string(product, productLength));
    return 0;
  });
}

int initializeWithPublisher(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, kInitialize, 1);
  if (!isStringArg(L, 1)) return argTypeError(L, kInitialize, 1, kTextType);
  size_t publisherLength = 0;
  char const* publisher = toText(L, 1, &publisherLength);
  return guardedCall(L, [&] {
    Application::initialize(std::string(publisher, publisherLength));
    return 0;
  });
}

// Calling the library without arguments leaves the choice of defaults to it; the binding supplies
// no substitute values.
int initializeWithDefaults(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, kInitialize, 0);
  return guardedCall(L, [] {
    Application::initialize();
    return 0;
  });
}

// These are the texts for overloadError, ended by a null. A form added to the dispatcher below
// needs its line here.
char const* const kInitializePrototypes[] = {
    "vnt::Application::initialize(std::string const &,std::string const &)",
    "vnt::Application::initialize(std::string const &)",
    "vnt::Application::initialize()",
    nullptr,
};

// The count decides first, then the types. An explicit nil counts as an argument: initialize("a",
// nil) has argc 2 and can never end up in the one-text form. A matching count with a wrong type
// falls through to the error that lists all forms, instead of naming one argument.
int Application_initialize(lua_State* L) {
  int argc = lua_gettop(L);
  if (argc == 2 && isStringArg(L, 1) && isStringArg(L, 2)) return initializeWithNames(L);
  if (argc == 1 && isStringArg(L, 1)) return initializeWithPublisher(L);
  if (argc == 0) return initializeWithDefaults(L);
  return overloadError(L, "Application_initialize", kInitializePrototypes);
}

char const kInitializeWithPath[] = "vnt::Application::initializeWithPath";

int initializeWithGivenPath(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, kInitializeWithPath, 1);
  if (!isStringArg(L, 1)) return argTypeError(L, kInitializeWithPath, 1, kTextType);
  size_t length = 0;
  char const* path = toText(L, 1, &length);
  return guardedCall(L, [&] {
    Application::initializeWithPath(std::string(path, length));
    return 0;
  });
}

int initializeWithDefaultPath(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, kInitializeWithPath, 0);
  return guardedCall(L, [] {
    Application::initializeWithPath();
    return 0;
  });
}

char const* const kInitializeWithPathPrototypes[] = {
    "vnt::Application::initializeWithPath(std::string const &)",
    "vnt::Application::initializeWithPath()",
    nullptr,
};

// Works like Application_initialize. Here too initializeWithPath(nil) has argc 1, so it is not the
// same as calling with no argument and does not select the default path.
int Application_initializeWithPath(lua_State* L) {
  int argc = lua_gettop(L);
  if (argc == 1 && isStringArg(L, 1)) return initializeWithGivenPath(L);
  if (argc == 0) return initializeWithDefaultPath(L);
  return overloadError(L, "Application_initializeWithPath", kInitializeWithPathPrototypes);
}

// The functions without arguments and results.
template <void (*Operation)()>
int callWithoutArguments(lua_State* L, char const* name) {
  // The operation is a template argument and the name an ordinary one, so the lambda below needs
  // no capture and the name serves only the count error.
  VNT_LUA_CHECK_COUNT(L, name, 0);
  return guardedCall(L, [] {
    Operation();
    return 0;
  });
}

// A Lua callback runs inside update; calling update from there would start a pass of
// the deferred-call queue inside the running one, which the queue refuses by stopping
// the process. The script gets an error instead. Host's thread only.
bool s_updating = false;

int Application_update(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, "vnt::Application::update", 0);
  return guardedCall(L, [] {
    // This test has to come before the flag is set and the helper exists. The refused inner call
    // then leaves by the exception without clearing the flag, which still belongs to the outer
    // update.
    if (s_updating) throw std::logic_error("vnt::Application::update called from inside update");
    s_updating = true;
    // Clears the flag on every way out, also when update throws; otherwise one failed update would
    // block all later ones. The result must stay in a named variable, since a temporary would be
    // destroyed at the end of this statement, before update runs.
    auto done = lang::ScopeHelper() += [] { s_updating = false; };
    Application::update();
    return 0;
  });
}
int Application_activate(lua_State* L) {
  return callWithoutArguments<&Application::activate>(L, "vnt::Application::activate");
}
int Application_suspend(lua_State* L) {
  return callWithoutArguments<&Application::suspend>(L, "vnt::Application::suspend");
}
int Application_destroy(lua_State* L) {
  return callWithoutArguments<&Application::destroy>(L, "vnt::Application::destroy");
}
int Application_enableInternalLogger(lua_State* L) {
  return callWithoutArguments<&Application::enableInternalLogger>(L, "vnt::Application::enableInternalLogger");
}
int Application_disableInternalLogger(lua_State* L) {
  return callWithoutArguments<&Application::disableInternalLogger>(L, "vnt::Application::disableInternalLogger");
}

// The functions taking one text.
template <void (*Operation)(std::string const&)>
int callWithText(lua_State* L, char const* name) {
  // The parameter type of Operation also picks the overload when a library function has several:
  // only one taking a single std::string const& and returning nothing fits.
  VNT_LUA_CHECK_COUNT(L, name, 1);
  if (!isStringArg(L, 1)) return argTypeError(L, name, 1, kTextType);
  size_t length = 0;
  char const* text = toText(L, 1, &length);
  return guardedCall(L, [&] {
    Operation(std::string(text, length));
    return 0;
  });
}

int Application_urlOpened(lua_State* L) {
  return callWithText<&Application::urlOpened>(L, "vnt::Application::urlOpened");
}
int Application_setPaymentContext(lua_State* L) {
  return callWithText<&Application::setPaymentContext>(L, "vnt::Application::setPaymentContext");
}

int Application_setLogger(lua_State* L) {
  char const* const name = "vnt::Application::setLogger";
  VNT_LUA_CHECK_COUNT(L, name, 1);
  // Two different errors are possible: a value that is no pointer at all is refused here, and a
  // handle of another type at the conversion below.
  if (!isPointerArg(L, 1)) return argTypeError(L, name, 1, "vnt::Application::logger");
  // Only a handle of the log-function type converts; no operation of the module makes
  // one, so scripts can pass nil alone.
  void* handle = nullptr;
  if (!toObject(L, 1, type(T_vnt__Application__logger), &handle)) {
    return conversionError(L, "Application_setLogger", 1, type(T_vnt__Application__logger));
  }
  // Turning an object pointer into a function pointer is only conditionally supported in C++,
  // though POSIX platforms provide it. A null handle becomes a null function pointer.
  Application::logger function = reinterpret_cast<Application::logger>(handle);
  return guardedCall(L, [function] {
    Application::setLogger(function);
    return 0;
  });
}

int Application_overwriteServiceConfiguration(lua_State* L) {
  char const* const name = "vnt::Application::overwriteServiceConfiguration";
  VNT_LUA_CHECK_COUNT(L, name, 3);
  if (!isStringArg(L, 1)) return argTypeError(L, name, 1, kTextType);
  if (!isStringArg(L, 2)) return argTypeError(L, name, 2, kTextType);
  // Only tells that the argument is a table. Its keys and values are first looked at by
  // toStringMap, inside the guarded call.
  if (!lua_istable(L, 3)) return argTypeError(L, name, 3, "std::map< std::string,std::string > const &");
  size_t serviceLength = 0;
  size_t keyLength = 0;
  char const* service = toText(L, 1, &serviceLength);
  char const* key = toText(L, 2, &keyLength);
  return guardedCall(L, [&] {
    // Lives inside the guarded body because filling it allocates and may throw; the map is then
    // destroyed on the way out.
    std::map<std::string, std::string> values;
    toStringMap(L, 3, values);
    Application::overwriteServiceConfiguration(std::string(service, serviceLength), std::string(key, keyLength),
                                               values);
    return 0;
  });
}

// The constant is read anew at each access, and the count check is left to textVariable.
int Application_SERVER_PRODUCTION_get(lua_State* L) {
  return textVariable(L, "vnt::Application::SERVER_PRODUCTION", Application::SERVER_PRODUCTION);
}
int Application_SERVER_STAGING_get(lua_State* L) {
  return textVariable(L, "vnt::Application::SERVER_STAGING", Application::SERVER_STAGING);
}
int Application_SERVER_DEVELOPMENT_get(lua_State* L) {
  return textVariable(L, "vnt::Application::SERVER_DEVELOPMENT", Application::SERVER_DEVELOPMENT);
}

// Such an object has no methods of its own, since the class record lists only static functions.
// The last argument of pushObject makes the script its owner, and swig_delete_Application frees
// it.
int new_Application(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, "vnt::Application::Application", 0);
  return guardedCall(L, [L] {
    pushObject(L, new Application(), type(T_vnt__Application), true);
    return 1;
  });
}

void swig_delete_Application(void* object) { delete static_cast<Application*>(object); }

// These are plain functions, called with a dot. Application:update() would pass the table itself
// as an argument, and the check for 0 arguments would refuse it.
Method const kApplicationStatics[] = {
    {"setRequestTimeout", Application_setRequestTimeout},
    {"initialize", Application_initialize},
    {"initializeWithPath", Application_initializeWithPath},
    {"update", Application_update},
    {"activate", Application_activate},
    {"suspend", Application_suspend},
    {"urlOpened", Application_urlOpened},
    {"destroy", Application_destroy},
    {"setLogger", Application_setLogger},
    {"enableInternalLogger", Application_enableInternalLogger},
    {"disableInternalLogger", Application_disableInternalLogger},
    {"overwriteServiceConfiguration", Application_overwriteServiceConfiguration},
    {"setPaymentContext", Application_setPaymentContext},
    {nullptr, nullptr},
};

// A null in the setter's place leaves these read-only: there is no function to write through.
Attribute const kApplicationStaticAttributes[] = {
    {"SERVER_PRODUCTION", Application_SERVER_PRODUCTION_get, nullptr},
    {"SERVER_STAGING", Application_SERVER_STAGING_get, nullptr},
    {"SERVER_DEVELOPMENT", Application_SERVER_DEVELOPMENT_get, nullptr},
    {nullptr, nullptr, nullptr},
};

// ---- Version ----

VNT_LUA_FIELD_NAMES(MajorNames, "vnt::Version::major", "Version_major");
// Fields have their own names macro because one field stands behind two operations, get and set;
// toString below is a single one.
VNT_LUA_FIELD_NAMES(MinorNames, "vnt::Version::minor", "Version_minor");
VNT_LUA_FIELD_NAMES(RevisionNames, "vnt::Version::revision", "Version_revision");
VNT_LUA_FIELD_NAMES(HotfixNames, "vnt::Version::hotfix", "Version_hotfix");
VNT_LUA_FIELD_NAMES(StringNames, "vnt::Version::string", "Version_string");
VNT_LUA_NAMES(ToStringNames, "vnt::Version::toString", "Version_toString");

using Major = Field<MajorNames, Version, &Version::major, read::Int<>>;
using Minor = Field<MinorNames, Version, &Version::minor, read::Int<>>;
using Revision = Field<RevisionNames, Version, &Version::revision, read::Int<>>;
using Hotfix = Field<HotfixNames, Version, &Version::hotfix, read::Int<>>;
using Text = Field<StringNames, Version, &Version::string, read::String>;

int new_Version(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, "vnt::Version::Version", 0);
  return guardedCall(L, [L] {
    pushObject(L, new Version(), type(T_vnt__Version), true);
    return 1;
  });
}

void swig_delete_Version(void* object) { delete static_cast<Version*>(object); }

// Each pair works on its own member. Nothing here ties the text to the numbers, so a script that
// writes major does not thereby change string.
Attribute const kVersionAttributes[] = {
    {"major", Major::get, Major::set},
    {"minor", Minor::get, Minor::set},
    {"revision", Revision::get, Revision::set},
    {"hotfix", Hotfix::get, Hotfix::set},
    {"string", Text::get, Text::set},
    {nullptr, nullptr, nullptr},
};

Method const kVersionMethods[] = {
    {"toString", wrap<ToStringNames, true, &Version::toString, read::Self<Version>>},
    {nullptr, nullptr},
};

// Scripts may write into the records they read through sdkVersion and engineVersion,
// and later reads show what they wrote. The library's own records are constant, so
// scripts get process-wide copies made at the first read.
Version& scriptRecord(Version const& record) {
  // Compared by address, not by content, since both versions may hold equal values. Any other
  // record, even a copy of sdkVersion, would get the engine's copy, so callers must pass the
  // library's own object by reference.
  if (&record == &vnt::sdkVersion) {
    // A local static is initialized on the first pass only, so later calls return the same record
    // with whatever scripts wrote into it.
    static Version s_sdk = vnt::sdkVersion;
    return s_sdk;
  }
  static Version s_engine = vnt::engineVersion;
  return s_engine;
}

int versionVariable(lua_State* L, char const* name, Version const& record) {
  VNT_LUA_CHECK_COUNT(L, name, 0);
  // The record is captured by reference on purpose: a captured copy would have another address,
  // and scriptRecord would take it for the engine's.
  return guardedCall(L, [L, &record] {
    // Not owned by the script, unlike the object from new_Version: the record has static storage,
    // and deleting it when the handle is collected would be undefined.
    pushObject(L, &scriptRecord(record), type(T_vnt__Version), false);
    return 1;
  });
}

int sdkVersion_get(lua_State* L) { return versionVariable(L, "vnt::sdkVersion", vnt::sdkVersion); }
int engineVersion_get(lua_State* L) { return versionVariable(L, "vnt::engineVersion", vnt::engineVersion); }

}  // namespace

// Instance methods and attributes are empty, and everything sits in the two static places.
ClassRecord const g_class_Application = {
    "Application", "Application", T_vnt__Application, new_Application, swig_delete_Application,
    nullptr,       nullptr,       kApplicationStatics, kApplicationStaticAttributes,
    nullptr,       nullptr,       nullptr,             nullptr,
};

// The tables stand two places earlier than in Application's record, because toString and the
// fields belong to an instance.
ClassRecord const g_class_Version = {
    "Version", "Version", T_vnt__Version, new_Version, swig_delete_Version,
    kVersionMethods, kVersionAttributes, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

// The variables have no setter, so a script cannot replace the record, while the fields of the
// record it gets stay writable.
Attribute const g_versionVariables[] = {
    {"sdkVersion", sdkVersion_get, nullptr},
    {"engineVersion", engineVersion_get, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace lua
}  // namespace vnt
