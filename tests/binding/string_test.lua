-- The module's string class.
local t = require "harness"
local m = require "plugin_vntsdk"

t.case("EmptyStringHasSizeZero", function()
  local s = m.string()
  t.eq(s:empty(), true, "empty"); t.eq(s:size(), 0, "size"); t.eq(s:length(), 0, "length")
  t.eq(s:c_str(), "", "c_str")
end)

t.case("TextFormCopiesUpToTheFirstZeroByte", function()
  local rows = { { "ab", 2, "ab" }, { "a\0bc", 1, "a" }, { 12, 2, "12" }, { "", 0, "" } }
  for i, row in ipairs(rows) do
    local s = m.string(row[1])
    t.eq(s:size(), row[2], "size " .. i)
    t.eq(s:length(), row[2], "length " .. i)
    t.eq(s:data(), row[3], "data " .. i)
    t.eq(s:empty(), row[2] == 0, "empty " .. i)
  end
end)

t.case("AssignReplacesTheText", function()
  local s = m.string("ab")
  s:assign("xyz")
  t.eq(s:size(), 3, "size")
  t.eq(s:c_str(), "xyz", "c_str")
  s:assign("q\0r")
  t.eq(s:c_str(), "q", "up to the zero byte")
end)

t.case("NilIsRefusedByTheTextForms", function()
  t.eq(t.errorOf(function() return m.string(nil) end),
    "Error in std::string::string (arg 1), expected 'char const *' got 'nil'")
  local s = m.string("keep")
  t.located(t.errorOf(function() s:assign(nil) end), "Error in std::string::assign (arg 2), expected 'char const *' got 'nil'")
  t.eq(s:c_str(), "keep", "unchanged")
end)

t.case("ConstructorOverloadError", function()
  local expected = "Wrong arguments for overloaded function 'new_string'\n" ..
    "  Possible C/C++ prototypes are:\n" ..
    "    std::string::string()\n" ..
    "    std::string::string(char const *)\n"
  t.eq(t.errorOf(function() return m.string({}) end), expected)
  t.eq(t.errorOf(function() return m.string("a", "b") end), expected)
end)

t.case("MemberObjectIsChecked", function()
  local s = m.string()
  t.located(t.errorOf(function() return s.size(m.Version()) end),
    "Error in string_size (arg 1), expected 'std::string *' got 'vnt::Version *'")
  t.located(t.errorOf(function() return s.empty(1) end),
    "Error in std::string::empty (arg 1), expected 'std::string const *' got 'number'")
  t.located(t.errorOf(function() return s.assign(m.sdkVersion, "x") end),
    "Error in string_assign (arg 1), expected 'std::string *' got 'vnt::Version *'")
  t.located(t.errorOf(function() return s.assign({}, "x") end),
    "Error in std::string::assign (arg 1), expected 'std::string *' got 'table'")
end)

t.finish()
