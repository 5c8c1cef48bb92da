-- Application's static functions: dispatch, argument checks and messages. The data
-- folder is fixed first, inside the build tree, so that the initialize calls below
-- (later calls change nothing) exercise only the binding.
local t = require "harness"
local m = require "plugin_vntsdk"
local A = m.Application
local dataFolder = assert(arg[1], "usage: application_test.lua <data folder>")

A.initializeWithPath(dataFolder)

t.case("InitializeAcceptsItsThreeForms", function()
  A.initialize()
  A.initialize("publisher")
  A.initialize("publisher", "product")
  A.initialize(1, 2)
  m.Application_initialize("p", "q")
  A.initializeWithPath()
  A.initializeWithPath(dataFolder)
end)

local initializeOverload = "Wrong arguments for overloaded function 'Application_initialize'\n" ..
  "  Possible C/C++ prototypes are:\n" ..
  "    vnt::Application::initialize(std::string const &,std::string const &)\n" ..
  "    vnt::Application::initialize(std::string const &)\n" ..
  "    vnt::Application::initialize()\n"

t.case("InitializeOverloadErrorListsPrototypes", function()
  local calls = {
    function() A.initialize(nil) end,
    function() A.initialize("a", "b", "c") end,
    function() A.initialize({}) end,
    function() A.initialize("a", true) end,
  }
  for i, f in ipairs(calls) do t.located(t.errorOf(f), initializeOverload, "call " .. i) end
  local e, here = t.errorOf(function() A.initialize(nil) end), t.where()
  t.eq(e, here .. initializeOverload, "prefix is the calling line")
end)

t.case("InitializeWithPathOverloadErrorListsPrototypes", function()
  local e, here = t.errorOf(function() A.initializeWithPath("a", "b") end), t.where()
  t.eq(e, here .. "Wrong arguments for overloaded function 'Application_initializeWithPath'\n" ..
    "  Possible C/C++ prototypes are:\n" ..
    "    vnt::Application::initializeWithPath(std::string const &)\n" ..
    "    vnt::Application::initializeWithPath()\n")
end)

t.case("LifecycleFunctionsRun", function()
  A.activate()
  A.update()
  A.update()
  A.suspend()
  A.activate()
  m.Application_update()
  A.urlOpened("game://open")
  A.setPaymentContext("context")
  A.enableInternalLogger()
  A.disableInternalLogger()
  A.disableInternalLogger()
  A.destroy()
end)

t.case("FunctionsCalledWithMethodSyntaxHaveOneArgumentTooMany", function()
  local e, here = t.errorOf(function() A:update() end), t.where()
  t.eq(e, here .. "Error in vnt::Application::update expected 0..0 args, got 1")
  e, here = t.errorOf(function() A:urlOpened("x") end), t.where()
  t.eq(e, here .. "Error in vnt::Application::urlOpened expected 1..1 args, got 2")
end)

t.case("ArgumentCountIsChecked", function()
  local rows = {
    { function() A.activate(1) end, "vnt::Application::activate expected 0..0 args, got 1" },
    { function() A.suspend(1, 2) end, "vnt::Application::suspend expected 0..0 args, got 2" },
    { function() A.destroy(nil) end, "vnt::Application::destroy expected 0..0 args, got 1" },
    { function() A.urlOpened() end, "vnt::Application::urlOpened expected 1..1 args, got 0" },
    { function() A.setRequestTimeout() end, "vnt::Application::setRequestTimeout expected 1..1 args, got 0" },
    { function() A.setLogger() end, "vnt::Application::setLogger expected 1..1 args, got 0" },
    { function() A.enableInternalLogger(1) end, "vnt::Application::enableInternalLogger expected 0..0 args, got 1" },
    { function() A.overwriteServiceConfiguration("a", "b") end,
      "vnt::Application::overwriteServiceConfiguration expected 3..3 args, got 2" },
  }
  for i, row in ipairs(rows) do t.located(t.errorOf(row[1]), "Error in " .. row[2], "row " .. i) end
end)

t.case("ArgumentTypesAreChecked", function()
  local rows = {
    { function() A.setRequestTimeout("soon") end, "vnt::Application::setRequestTimeout (arg 1), expected 'int' got 'string'" },
    { function() A.setRequestTimeout(nil) end, "vnt::Application::setRequestTimeout (arg 1), expected 'int' got 'nil'" },
    { function() A.urlOpened({}) end, "vnt::Application::urlOpened (arg 1), expected 'std::string const &' got 'table'" },
    { function() A.urlOpened(true) end, "vnt::Application::urlOpened (arg 1), expected 'std::string const &' got 'boolean'" },
    { function() A.setPaymentContext(nil) end,
      "vnt::Application::setPaymentContext (arg 1), expected 'std::string const &' got 'nil'" },
    { function() A.overwriteServiceConfiguration("a", "b", 5) end,
      "vnt::Application::overwriteServiceConfiguration (arg 3), expected 'std::map< std::string,std::string > const &' got 'number'" },
    { function() A.overwriteServiceConfiguration({}, "b", {}) end,
      "vnt::Application::overwriteServiceConfiguration (arg 1), expected 'std::string const &' got 'table'" },
    { function() A.setLogger(print) end, "vnt::Application::setLogger (arg 1), expected 'vnt::Application::logger' got 'function'" },
    { function() A.setLogger("f") end, "vnt::Application::setLogger (arg 1), expected 'vnt::Application::logger' got 'string'" },
    { function() A.setLogger(m.Version()) end, "Application_setLogger (arg 1), expected 'vnt::Application::logger|void (*)(char const *)' got 'vnt::Version *'" },
    { function() A.setLogger(io.stdout) end, "Application_setLogger (arg 1), expected 'vnt::Application::logger|void (*)(char const *)' got 'userdata (unknown type)'" },
  }
  for i, row in ipairs(rows) do t.located(t.errorOf(row[1]), "Error in " .. row[2], "row " .. i) end
end)

t.case("NumbersAndNumericStringsConvert", function()
  A.setRequestTimeout(2500.9)
  A.setRequestTimeout("2500")
  A.setRequestTimeout(0)
  A.setRequestTimeout(-1e300)
  A.setRequestTimeout(0/0)
  A.urlOpened(12)
end)

t.case("SetLoggerAcceptsNil", function()
  A.setLogger(nil)
  A.enableInternalLogger()
  A.disableInternalLogger()
end)

t.case("OverwriteServiceConfigurationAcceptsAnyTable", function()
  A.overwriteServiceConfiguration("a", "b", {})
  A.overwriteServiceConfiguration("a", "b", { a = "1", [2] = "x", b = true, c = {} })
end)

t.finish()
