-- Version objects and the version variables; with them the instance rules that every
-- class follows (attribute lookup, conversions, messages, ownership).
local t = require "harness"
local m = require "plugin_vntsdk"

t.case("NewVersionIsZeroWithEmptyText", function()
  local v = m.Version()
  t.eq(v.major, 0, "major"); t.eq(v.minor, 0, "minor"); t.eq(v.revision, 0, "revision"); t.eq(v.hotfix, 0, "hotfix")
  t.eq(v.string, "", "string")
  t.eq(v:toString(), "", "toString")
end)

t.case("TextIsIndependentOfTheNumbers", function()
  local v = m.Version()
  v.major = 3
  t.eq(v:toString(), "", "toString after major = 3")
  v.string = "9.9"
  t.eq(v.major, 3, "major after string = 9.9")
  v.minor = 1
  t.eq(v.major, 3, "major after minor = 1")
end)

t.case("NumberFieldsTruncateTowardZero", function()
  local rows = {
    { 3, 3 }, { "3", 3 }, { 2.7, 2 }, { -2.7, -2 }, { "1e3", 1000 },
    -- Beyond the range of a 32-bit int: saturated. Not a number: 0.
    { 1e20, 2147483647 }, { -1e20, -2147483648 }, { 2147483648, 2147483647 }, { 1 / 0, 2147483647 },
    { -1 / 0, -2147483648 }, { 0 / 0, 0 },
  }
  local v = m.Version()
  for i, row in ipairs(rows) do
    v.hotfix = row[1]
    t.eq(v.hotfix, row[2], "row " .. i)
  end
end)

t.case("TextFieldKeepsEveryByte", function()
  local v = m.Version()
  v.string = "a\0b"
  t.eq(v.string, "a\0b", "attribute")
  t.eq(#v.string, 3, "length")
  t.eq(v:toString(), "a", "toString stops at the zero byte")
  v.string = 12
  t.eq(v.string, "12", "number as text")
end)

t.case("AttributeErrorsHaveNoLocation", function()
  local v = m.Version()
  local rows = {
    { function() v.major = true end, "Error in vnt::Version::major (arg 2), expected 'int' got 'boolean'" },
    { function() v.minor = "x" end, "Error in vnt::Version::minor (arg 2), expected 'int' got 'string'" },
    { function() v.hotfix = nil end, "Error in vnt::Version::hotfix (arg 2), expected 'int' got 'nil'" },
    { function() v.string = {} end, "Error in vnt::Version::string (arg 2), expected 'std::string const &' got 'table'" },
  }
  for i, row in ipairs(rows) do t.eq(t.errorOf(row[1]), row[2], "row " .. i) end
  t.eq(v.major, 0, "unchanged")
end)

t.case("UnknownFieldsReadNilAndRefuseWrites", function()
  local v = m.Version()
  t.eq(v.nosuchfield, nil, "read")
  local e, here = t.errorOf(function() v.nosuchfield = 1 end), t.where()
  t.eq(e, here .. "Assignment not possible. No setter/member with this name. For custom assignments implement __setitem method.")
  e, here = t.errorOf(function() v.toString = 1 end), t.where()
  t.truthy(e:find("^" .. here:gsub("%p", "%%%0") .. "Assignment not possible"), "method name: " .. e)
end)

t.case("MethodObjectIsChecked", function()
  local rows = {
    { function() local v = m.Version(); return v.toString() end, "Error in vnt::Version::toString expected 1..1 args, got 0" },
    { function() local v = m.Version(); return v.toString(nil) end,
      "Error in vnt::Version::toString (arg 1), expected 'vnt::Version const *' got 'nil'" },
    { function() local v = m.Version(); return v.toString(5) end,
      "Error in vnt::Version::toString (arg 1), expected 'vnt::Version const *' got 'number'" },
    { function() local v = m.Version(); return v.toString(m.string()) end,
      "Error in Version_toString (arg 1), expected 'vnt::Version *' got 'std::string *'" },
    { function() local v = m.Version(); return v.toString(io.stdout) end,
      "Error in Version_toString (arg 1), expected 'vnt::Version *' got 'userdata (unknown type)'" },
    { function() local v = m.Version(); return v:toString(1) end,
      "Error in vnt::Version::toString expected 1..1 args, got 2" },
  }
  for i, row in ipairs(rows) do t.located(t.errorOf(row[1]), row[2], "row " .. i) end
end)

t.case("AccessorsCalledDirectlyCheckTheirObject", function()
  local get = getmetatable(m.Version())[".get"].major
  local set = getmetatable(m.Version())[".set"].major
  t.located(t.errorOf(function() return get(m.string()) end),
    "Error in Version_major_get (arg 1), expected 'vnt::Version *' got 'std::string *'")
  t.located(t.errorOf(function() return set(m.Version(), 1, 2) end),
    "Error in vnt::Version::major expected 2..2 args, got 3")
  t.located(t.errorOf(function() return set(m.string(), 1) end),
    "Error in Version_major_set (arg 1), expected 'vnt::Version *' got 'std::string *'")
end)

t.case("ConstructorArgumentsAreCounted", function()
  -- Reached through the class table's __call: no location prefix.
  t.eq(t.errorOf(function() return m.Version(1) end), "Error in vnt::Version::Version expected 0..0 args, got 1")
  t.eq(t.errorOf(function() return m.Application(1, 2) end),
    "Error in vnt::Application::Application expected 0..0 args, got 2")
end)

t.case("SdkAndEngineVersionsHoldTheirNumbers", function()
  local sdk, engine = m.sdkVersion, m.engineVersion
  t.eq(sdk.major, 2, "sdk major"); t.eq(sdk.minor, 0, "sdk minor")
  t.eq(sdk.revision, 0, "sdk revision"); t.eq(sdk.hotfix, 0, "sdk hotfix")
  t.eq(sdk:toString(), "2.0.0.0", "sdk text")
  t.eq(engine.major, 1, "engine major"); t.eq(engine.minor, 4, "engine minor")
  t.eq(engine.revision, 35, "engine revision"); t.eq(engine.hotfix, 0, "engine hotfix")
  t.eq(engine.string, "1.4.35.0", "engine text")
end)

t.case("VersionVariablesAreBorrowedAndWritable", function()
  local sdk = m.sdkVersion
  sdk.hotfix = 9
  t.eq(m.sdkVersion.hotfix, 9, "a new read shows the write")
  sdk = nil
  collectgarbage("collect")  -- borrowed: collection leaves the record alone
  t.eq(m.sdkVersion.hotfix, 9, "after collection")
  m.sdkVersion.hotfix = 0
  t.eq(m.engineVersion.hotfix, 0, "engine untouched")
end)

t.case("OwnedObjectsAreCollected", function()
  for _ = 1, 200 do
    local v = m.Version()
    v.string = string.rep("x", 100)
  end
  collectgarbage("collect")
end)

t.finish()
