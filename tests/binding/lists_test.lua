-- The five list classes: one table of classes drives every case, since they share
-- their constructor forms, members, checks and messages and differ in the element.
local t = require "harness"
local m = require "plugin_vntsdk"

-- Per class: the list and element texts of its messages, a maker of distinct element
-- values, and how to read an element back as something comparable.
local function asset(n) local a = m.AvatarAsset(); a.dimension = n; return a end
local function profile(n) local p = m.SocialNetworkProfile(); p.uid = "u" .. n; return p end
local function user(n)
  -- Users carry no writable field: a user is told apart by its avatar assets.
  local u = m.Users(1)[0]
  local assets = m.AvatarAssets(); assets:push_back(asset(n)); u:setGlobalAvatarAssets(assets)
  return u
end

local classes = {
  { name = "ByteList", list = "std::vector< unsigned char >", element = "unsigned char",
    make = function(n) return n end, key = function(v) return v end, default = 0 },
  { name = "SocialNetworks", list = "std::vector< vnt::User::SocialNetwork >", element = "vnt::User::SocialNetwork",
    make = function(n) return n end, key = function(v) return v end, default = 0 },
  { name = "AvatarAssets", list = "std::vector< vnt::User::AvatarAsset >", element = "vnt::User::AvatarAsset",
    make = asset, key = function(v) return v.dimension end, default = 0 },
  { name = "SocialNetworkProfiles", list = "std::vector< vnt::User::SocialNetworkProfile >",
    element = "vnt::User::SocialNetworkProfile", make = profile, key = function(v) return v.uid end, default = "" },
  { name = "Users", list = "std::vector< vnt::User >", element = "vnt::User",
    make = user, default = 0,
    key = function(v)
      local assets = v:getGlobalAvatarAssets()
      return assets:empty() and 0 or assets[0].dimension
    end },
}

local function keys(c, list)
  local out = {}
  for i = 0, list:size() - 1 do out[#out + 1] = tostring(c.key(list[i])) end
  return table.concat(out, ",")
end

local function filled(c, ...)
  local list = m[c.name]()
  for _, n in ipairs({ ... }) do list:push_back(c.make(n)) end
  return list
end

for _, c in ipairs(classes) do
  local L = m[c.name]
  local object = c.name ~= "ByteList" and c.name ~= "SocialNetworks"

  t.case(c.name .. ": constructor forms", function()
    local empty = L()
    t.eq(empty:size(), 0, "form 1 size"); t.eq(empty:empty(), true, "form 1 empty")
    t.eq(keys(c, L(3)), table.concat({ c.default, c.default, c.default }, ","), "form 3")
    t.eq(keys(c, L(2, c.make(7))), c.key(c.make(7)) .. "," .. c.key(c.make(7)), "form 4")
    t.eq(keys(c, L(1.9)), tostring(c.default), "count truncated")
    local source = filled(c, 1, 2)
    local copy = L(source)
    copy:push_back(c.make(3))
    t.eq(keys(c, source), keys(c, filled(c, 1, 2)), "form 2 leaves its source alone")
    t.eq(keys(c, copy), keys(c, filled(c, 1, 2, 3)), "form 2 copy")
    t.eq(swig_type(copy), c.list .. " *" .. (c.name == "Users" and "|vnt::Users *" or ""), "type text")
    t.eq(L(0):max_size(), 4294967295, "max_size")
  end)

  t.case(c.name .. ": constructor errors", function()
    local overload = "Wrong arguments for overloaded function 'new_" .. c.name .. "'\n" ..
      "  Possible C/C++ prototypes are:\n" ..
      "    " .. c.list .. "::vector()\n" ..
      "    " .. c.list .. "::vector(unsigned int)\n" ..
      "    " .. c.list .. "::vector(" .. c.list .. " const &)\n" ..
      "    " .. c.list .. "::vector(unsigned int," .. c.element .. ")\n"
    local other = c.name == "Users" and m.ByteList() or m.Users()
    local wrongElement = object and 5 or m.Version()
    local rows = {
      function() return L(other) end, function() return L(nil) end, function() return L("x") end,
      function() return L(2, nil) end, function() return L(1, 2, 3) end, function() return L(2, wrongElement) end,
    }
    -- Constructors are reached through the class table's call handler: no location.
    for i, f in ipairs(rows) do t.eq(t.errorOf(f), overload, "row " .. i) end
    t.eq(t.errorOf(L, -1), "number must not be negative", "negative count")
    t.eq(t.errorOf(L, -0.5), "number must not be negative", "count above -1")
    if c.name == "ByteList" then t.eq(t.errorOf(L, 2, -1), "number must not be negative", "negative fill") end
    -- More elements than the machine's memory holds: a Lua error, nothing allocated.
    if c.name ~= "ByteList" and c.name ~= "SocialNetworks" then
      t.eq(t.errorOf(L, 4294967295), "SWIG_MemoryError:not enough memory", "count beyond memory")
    end
  end)

  t.case(c.name .. ": index reads and writes", function()
    local list = filled(c, 10, 11, 12)
    t.eq(c.key(list[0]), c.key(c.make(10)), "list[0]")
    t.eq(c.key(list[2]), c.key(c.make(12)), "list[2]")
    t.eq(c.key(list[1.9]), c.key(c.make(11)), "list[1.9]")
    t.eq(c.key(list["1"]), c.key(c.make(11)), "list['1']")
    t.eq(c.key(list:front()), c.key(c.make(10)), "front"); t.eq(c.key(list:back()), c.key(c.make(12)), "back")
    list[1] = c.make(20)
    t.eq(keys(c, list), table.concat({ c.key(c.make(10)), c.key(c.make(20)), c.key(c.make(12)) }, ","), "list[1] = v")
    list:pop_back()
    t.eq(list:size(), 2, "pop_back")
    list:clear()
    t.eq(list:empty(), true, "clear")
  end)

  t.case(c.name .. ": index errors", function()
    local list = filled(c, 1, 2, 3)
    local get = "SWIG_IndexError:in vector::__getitem__()"
    t.eq(t.errorOf(function() return list[3] end), get, "list[3]")
    t.eq(t.errorOf(function() return list[4294967296] end), get, "list[4294967296]")
    t.eq(t.errorOf(function() return list:__getitem(3) end), get, "list:__getitem(3)")
    t.eq(t.errorOf(function() list[3] = c.make(9) end), "SWIG_IndexError:in vector::__setitem__()", "list[3] = v")
    t.eq(list:size(), 3, "size after the failed write")
    -- Through the instance lookup there is no location; called directly, there is.
    t.eq(t.errorOf(function() return list[-1] end), "number must not be negative", "list[-1]")
    t.eq(t.errorOf(function() return list[-0.5] end), "number must not be negative", "list[-0.5]")
    t.located(t.errorOf(function() return list:__getitem(-1) end), "number must not be negative", "__getitem(-1)")
    t.located(t.errorOf(function() list:__setitem(-1, c.make(1)) end), "number must not be negative", "__setitem(-1)")
    t.eq(t.errorOf(function() return list.foo end),
      "Error in " .. c.list .. "::__getitem__ (arg 2), expected 'unsigned int' got 'string'", "list.foo")
    t.eq(t.errorOf(function() list.foo = c.make(1) end),
      "Error in " .. c.list .. "::__setitem__ (arg 2), expected 'unsigned int' got 'string'", "list.foo = v")
    t.eq(type(list.size), "function", "members win over __getitem")
    -- An empty list has no first or last element; nothing changes.
    local empty = L()
    for _, member in ipairs({ "front", "back", "pop_back" }) do
      t.eq(t.errorOf(empty[member], empty), "SWIG_IndexError:in vector::" .. member .. "()", member)
    end
    t.eq(empty:size(), 0, "size after the failures")
  end)

  t.case(c.name .. ": member argument errors", function()
    local list = filled(c, 1)
    local rows = {
      { function() return list.size(nil) end,
        "Error in " .. c.list .. "::size (arg 1), expected '" .. c.list .. " const *' got 'nil'" },
      { function() return list.clear(nil) end,
        "Error in " .. c.list .. "::clear (arg 1), expected '" .. c.list .. " *' got 'nil'" },
      { function() return list:size(1) end, "Error in " .. c.list .. "::size expected 1..1 args, got 2" },
      { function() return list:__setitem(0) end, "Error in " .. c.list .. "::__setitem__ expected 3..3 args, got 2" },
      { function() return list:push_back(nil) end,
        "Error in " .. c.list .. "::push_back (arg 2), expected '" .. c.element .. "' got 'nil'" },
      { function() return list.front(m.Version()) end,
        "Error in " .. c.name .. "_front (arg 1), expected '" .. swig_type(list) .. "' got 'vnt::Version *'" },
      -- Every Lua-type test comes before the object's conversion.
      { function() return list.push_back(m.Version(), nil) end,
        "Error in " .. c.list .. "::push_back (arg 2), expected '" .. c.element .. "' got 'nil'" },
    }
    for i, row in ipairs(rows) do t.located(t.errorOf(row[1]), row[2], "row " .. i) end
    if object then
      local wrong = c.name == "Users" and m.AvatarAsset() or m.Users(1)[0]
      t.located(t.errorOf(function() list:push_back(wrong) end),
        "Error in " .. c.name .. "_push_back (arg 2), expected '" .. c.element .. " *' got '" .. swig_type(wrong) .. "'",
        "push_back of another class")
      t.located(t.errorOf(function() list:__setitem(0, wrong) end),
        "Error in " .. c.name .. "___setitem (arg 3), expected '" .. c.element .. " *' got '" .. swig_type(wrong) .. "'",
        "__setitem of another class")
    end
    t.eq(list:size(), 1, "unchanged")
  end)

  t.case(c.name .. ": lists are compared by native pointer", function()
    local list = L(1)
    t.eq(list == list, true, "same object")
    t.eq(L(1) == L(1), false, "two lists")
  end)
end

t.case("ElementsCrossAsCopies", function()
  local users = m.Users(2)
  local u = users[0]
  local assets = m.AvatarAssets(); assets:push_back(m.AvatarAsset())
  u:setGlobalAvatarAssets(assets)
  t.eq(users[0]:getGlobalAvatarAssets():size(), 0, "the list after changing a read element")
  users[1] = u
  t.eq(users[1]:getGlobalAvatarAssets():size(), 1, "assigned back")
  u:setGlobalAvatarAssets(m.AvatarAssets())
  t.eq(users[1]:getGlobalAvatarAssets():size(), 1, "the list after changing the assigned object")
  users:push_back(u)
  u:setGlobalAvatarAssets(assets)
  t.eq(users[2]:getGlobalAvatarAssets():size(), 0, "pushed copy")
  t.eq(users[0] == users[0], false, "two reads are two copies")
end)

t.case("ByteValuesKeepTheLowEightBits", function()
  local rows = { { 255, 255 }, { 256, 0 }, { 300, 44 }, { 255.9, 255 }, { "7", 7 }, { 1e20, 255 }, { 0 / 0, 0 } }
  local bytes = m.ByteList()
  for i, row in ipairs(rows) do
    bytes:push_back(row[1])
    t.eq(bytes:back(), row[2], "row " .. i)
  end
  t.located(t.errorOf(function() bytes:push_back(-1) end), "number must not be negative", "push_back(-1)")
  t.eq(t.errorOf(function() bytes[0] = -1 end), "number must not be negative", "bytes[0] = -1")
  t.eq(bytes:size(), #rows, "size after the failures")
end)

t.case("SocialNetworkCodesAreStoredUnchecked", function()
  local rows = { { -7, -7 }, { 9, 9 }, { 2.9, 2 }, { -2.9, -2 }, { 1e20, 2147483647 }, { -1e20, -2147483648 } }
  local codes = m.SocialNetworks()
  for i, row in ipairs(rows) do
    codes:push_back(row[1])
    t.eq(codes:back(), row[2], "row " .. i)
  end
end)

t.case("ListsOutliveTheirSource", function()
  local u = m.Users(1)[0]
  local a, b = u:getGlobalAvatarAssets(), u:getGlobalAvatarAssets()
  t.eq(a == b, false, "two results")
  u = nil
  collectgarbage("collect")
  a:push_back(m.AvatarAsset())
  t.eq(a:size(), 1, "usable after the user is collected")
  t.eq(b:size(), 0, "independent")
end)

t.finish()
