-- The module entry: what require returns, the registered surface, the globals, and
-- the reading and writing rules of the module table and class tables.
local t = require "harness"

local returned = require "plugin_vntsdk"
local m = plugin_vntsdk

t.case("RequireReturnsTheGlobalModuleTable", function()
  t.eq(type(m), "table", "plugin_vntsdk")
  t.eq(returned, m, "require result")
end)

t.case("ModuleHoldsRegisteredClassesAndFunctions", function()
  for _, name in ipairs({ "string", "Version", "Application" }) do
    t.eq(type(rawget(m, name)), "table", name)
  end
  local functions = { "setRequestTimeout", "initialize", "initializeWithPath", "update", "activate", "suspend",
    "urlOpened", "destroy", "setLogger", "enableInternalLogger", "disableInternalLogger",
    "overwriteServiceConfiguration", "setPaymentContext" }
  for _, name in ipairs(functions) do
    local f = rawget(m.Application, name)
    t.eq(type(f), "function", "Application." .. name)
    t.eq(rawget(m, "Application_" .. name), f, "Application_" .. name)
  end
end)

t.case("ModuleSurfaceIsComplete", function()
  local count = { table = 0, ["function"] = 0, number = 0 }
  for _, v in pairs(m) do count[type(v)] = (count[type(v)] or 0) + 1 end
  t.eq(count.table, 28, "classes")
  t.eq(count["function"], 15, "module functions")
  t.eq(count.number, 47, "integer constants")
end)

t.case("ModuleVariablesReadThroughGetters", function()
  t.eq(rawget(m, "sdkVersion"), nil, "sdkVersion as plain field")
  t.eq(swig_type(m.sdkVersion), "vnt::Version *", "sdkVersion type")
  t.eq(swig_type(m.engineVersion), "vnt::Version *", "engineVersion type")
  for _, env in ipairs({ "PRODUCTION", "STAGING", "DEVELOPMENT" }) do
    local url = m["Application_SERVER_" .. env]
    t.truthy(url:match("^https://[^/]+$"), "server address " .. url)
    t.eq(m.Application["SERVER_" .. env], url, "class attribute SERVER_" .. env)
  end
end)

-- A getter reached directly checks its count as every wrapper does.
t.case("VariableGettersTakeNoArguments", function()
  local rows = {
    { "sdkVersion", "vnt::sdkVersion" }, { "engineVersion", "vnt::engineVersion" },
    { "Application_SERVER_PRODUCTION", "vnt::Application::SERVER_PRODUCTION" },
    { "Application_SERVER_STAGING", "vnt::Application::SERVER_STAGING" },
    { "Application_SERVER_DEVELOPMENT", "vnt::Application::SERVER_DEVELOPMENT" },
    { "UserProfile_PROFILE_FIRST_NAME", "vnt::UserProfile::PROFILE_FIRST_NAME" },
    { "UserProfile_PROFILE_LAST_NAME", "vnt::UserProfile::PROFILE_LAST_NAME" },
    { "UserProfile_PROFILE_BIRTHDAY", "vnt::UserProfile::PROFILE_BIRTHDAY" },
  }
  local getters = getmetatable(m)[".get"]
  for _, row in ipairs(rows) do
    local get = getters[row[1]]
    t.eq(t.errorOf(get, 1), "Error in " .. row[2] .. " expected 0..0 args, got 1", row[1])
    t.truthy(get() ~= nil, row[1] .. " without arguments")
  end
  local classGetters = getmetatable(m.UserProfile)[".get"]
  for _, key in ipairs({ "PROFILE_FIRST_NAME", "PROFILE_LAST_NAME", "PROFILE_BIRTHDAY" }) do
    t.eq(t.errorOf(classGetters[key], "x"), "Error in vnt::UserProfile::" .. key .. " expected 0..0 args, got 1", key)
  end
end)

t.case("ReadOnlyVariablesAreImmutable", function()
  t.eq(t.errorOf(function() m.sdkVersion = 1 end), "This variable is immutable")
  t.eq(t.errorOf(function() m.engineVersion = m.sdkVersion end), "This variable is immutable")
  t.eq(t.errorOf(function() m.Application_SERVER_PRODUCTION = "x" end), "This variable is immutable")
  t.eq(t.errorOf(function() m.Application.SERVER_STAGING = "x" end), "This variable is immutable")
  t.truthy(m.Application.SERVER_STAGING:match("^https://"), "unchanged after the write")
end)

t.case("PlainFieldsAreWritable", function()
  m.myField = 1
  t.eq(rawget(m, "myField"), 1, "new module field")
  local update = m.Application.update
  m.Application.update = 7
  t.eq(m.Application.update, 7, "replaced class field")
  m.Application.update = update
  t.eq(m.nosuchname, nil, "unknown name")
end)

t.case("SwigTypeNamesEveryKindOfValue", function()
  local cases = {
    { m.Version(), "vnt::Version *" },
    { m.string(), "std::string *" },
    { m.Application(), "vnt::Application *" },
    { 5, "number" }, { "x", "string" }, { {}, "table" }, { nil, "nil" }, { true, "boolean" },
    { print, "function" }, { io.stdout, "userdata (unknown type)" },
  }
  for i, c in ipairs(cases) do t.eq(swig_type(c[1]), c[2], "case " .. i) end
end)

t.case("SwigEqualsComparesNativePointers", function()
  t.eq(select("#", swig_equals(1, 2)), 0, "result count for numbers")
  t.eq(select("#", swig_equals(m.Version(), 2)), 0, "result count for a number")
  t.eq(swig_equals(m.sdkVersion, m.sdkVersion), true, "same record")
  t.eq(swig_equals(m.sdkVersion, m.engineVersion), false, "different records")
  t.eq(swig_equals(io.stdout, io.stdout), false, "foreign userdata")
  t.eq(swig_equals(m.Version(), m.Version()), false, "two new objects")
end)

t.case("ObjectsOfOneNativePointerCompareEqual", function()
  t.eq(m.sdkVersion == m.sdkVersion, true, "two reads of sdkVersion")
  t.eq(rawequal(m.sdkVersion, m.sdkVersion), false, "two userdata")
  local v = m.Version()
  t.eq(v == v, true, "same object")
  t.eq(v == m.Version(), false, "different objects")
end)

t.case("TostringShowsClassAndAddress", function()
  local v = m.Version()
  local text = tostring(v)
  t.truthy(text:match("^<Version userdata: 0?x?%x+>$"), "tostring " .. text)
  t.truthy(tostring(m.Application()):match("^<Application userdata: "), "Application")
end)

t.case("ApplicationObjectHasNoMembers", function()
  local a = m.Application()
  t.eq(a.update, nil, "a.update")
  t.eq(a.SERVER_PRODUCTION, nil, "a.SERVER_PRODUCTION")
end)

t.case("SecondEntryReplacesTablesAndKeepsObjects", function()
  local v = m.Version()
  v.major = 4
  local mt = getmetatable(v)
  package.loaded.plugin_vntsdk = nil
  local again = require "plugin_vntsdk"
  t.truthy(again ~= m, "a new module table")
  t.eq(plugin_vntsdk, again, "global replaced")
  t.eq(getmetatable(again.Version()), mt, "instance metatable reused")
  t.eq(v.major, 4, "old object still works")
  t.eq(v:toString(), "", "old object method")
  plugin_vntsdk = m
end)

t.case("MethodAddedToAClassIsFound", function()
  local list = m.ByteList(2)
  local fn = getmetatable(list)[".fn"]
  fn.twice = function(self) return self:size() * 2 end
  local found = list:twice()
  fn.twice = nil
  t.eq(found, 4, "a method added to the class's .fn")
end)

-- Names a script adds to the ".fn", ".get" and ".set" of an instance metatable in the
-- registry table "SWIG" after require: a class with bases (its own tables and a base's),
-- a class without either and a list class. The module's own members keep working beside them.
t.case("NamesAddedToClassTablesAfterRequireAreFound", function()
  local swig = debug.getregistry().SWIG
  local function stage() return m.Analytics_StageProgressEvent():setStageId(3) end
  local rows = {
    { "a class with bases", "Analytics_StageProgressEvent", "Analytics_StageProgressEvent", stage },
    { "a base of it", "BaseEvent", "Analytics_StageProgressEvent", stage },
    { "a class without bases or attributes", "Application", "Application", function() return m.Application() end },
    { "a list class", "ByteList", "ByteList", function() return m.ByteList(3) end },
  }
  for _, row in ipairs(rows) do
    local what, owner, class, make = row[1], swig[row[2]], swig[row[3]], row[4]
    local o = make()
    owner[".fn"].added = function(self, x) return "method " .. tostring(x) end
    owner[".get"].addedValue = function(self) return rawequal(getmetatable(self), class) and "getter" or "other" end
    local written
    owner[".set"].addedValue = function(self, v) written = { rawequal(getmetatable(self), class), v } end
    local method, value = o:added(1), o.addedValue
    local writeOk, writeError = pcall(function() o.addedValue = 9 end)
    local later = make()
    local laterMethod = later:added(2)
    owner[".fn"].added, owner[".get"].addedValue, owner[".set"].addedValue = nil, nil, nil
    t.eq(method, "method 1", what .. ": method")
    t.eq(value, "getter", what .. ": getter")
    t.truthy(writeOk, what .. ": setter: " .. tostring(writeError))
    t.eq(written and written[1], true, what .. ": setter's object")
    t.eq(written and written[2], 9, what .. ": setter's value")
    t.eq(laterMethod, "method 2", what .. ": method of an object made later")
    local _, removed = pcall(function() return o.added end)
    t.truthy(type(removed) ~= "function", what .. ": method removed")
  end
  local s = stage()
  t.eq(s:getName(), "stage_progress", "own method of the class with bases")
  t.eq(swig_type(s:setStageId(4)), "vnt::Analytics::StageProgressEvent *", "own chained setter")
  local list = m.ByteList(2)
  list[1] = 7
  t.eq(list[1], 7, "list element")
  t.eq(list:size(), 2, "own list method")
  t.truthy(tostring(select(2, pcall(function() return list.nosuch end))):find("__getitem", 1, true),
    "an unknown name of a list still reaches __getitem")
end)

-- An object is known by its metatable: one swapped through the debug library is
-- taken as the metatable it now has, the same way for every method.
t.case("ObjectWithItsMetatableSwappedIsTakenByTheNewOne", function()
  local list = m.ByteList(3)
  local mt = getmetatable(list)
  local size = list.size
  local copy = {}
  for k, v in pairs(mt) do copy[k] = v end
  local refused = t.errorOf(size, io.stdout)
  local rows = {
    { "none", nil, false }, { "a plain table", {}, false },
    { "another class's", getmetatable(m.Version()), true }, { "a copy of its own", copy, true },
    { "its own again", mt, true },
  }
  for _, row in ipairs(rows) do
    debug.setmetatable(list, row[2])
    local ok, result = pcall(size, list)
    debug.setmetatable(list, mt)
    if row[3] then
      t.eq(result, 3, row[1])
    else
      t.eq(ok, false, row[1])
      t.eq(result, refused, row[1])
    end
  end
  local empty = newproxy(true)
  debug.setmetatable(empty, mt)
  t.eq(t.errorOf(size, empty), refused, "an empty userdata with the class metatable")
end)

t.case("CircularBaseListEndsTheLookup", function()
  -- The lookup of a class is flattened when the class is registered; the walk for
  -- names it lacks follows ".bases", and a circular one made later cannot send it
  -- round in circles.
  local v = m.Version()
  local mt = getmetatable(v)
  local saved = rawget(mt, ".bases")
  rawset(mt, ".bases", { mt, mt })
  local readOk, read = pcall(function() return v.missing end)
  local writeOk, writeError = pcall(function() v.missing = 1 end)
  v.major = 7
  local major = v.major
  rawset(mt, ".bases", saved)
  t.eq(readOk, true, "read succeeds")
  t.eq(read, nil, "an unknown name reads nil")
  t.eq(writeOk, false, "write fails")
  t.truthy(tostring(writeError):find("Assignment not possible", 1, true), "write: " .. tostring(writeError))
  t.eq(major, 7, "attributes still work")
end)

t.finish()
