-- pandoc filter that makes the manual page sentrel(1) out of README.md, so
-- the page says what the README says: the README's opening paragraphs become
-- DESCRIPTION and the sections listed below follow, in the README's order.
-- Everything else (costs, building, tests, layout) is for developers and stays
-- out, and so is the history of changes, which is in CHANGELOG.md.
--
--   pandoc README.md -s -t man -L manual.lua -M summary=... -M footer=... -o sentrel.1
local sections = {
  ["The task file"] = true,
  ["What it prints"] = true,
  ["Files"] = true,
  ["Start at logon"] = true,
}

local function header(text)
  return pandoc.Header(1, pandoc.Str(text))
end

-- The blocks of a short Markdown text.
local function markdown(text)
  return pandoc.read(text, "markdown").blocks
end

local function append(list, more)
  for _, block in ipairs(more) do
    table.insert(list, block)
  end
end

function Pandoc(doc)
  local meta = doc.meta
  local summary = meta.summary and pandoc.utils.stringify(meta.summary)
  if not summary then
    error("manual.lua: no summary given (-M summary=...)")
  end
  local blocks = { header("NAME") }
  -- The form whatis and apropos read: the name, "\-", the summary.
  table.insert(blocks, pandoc.RawBlock("man", ".PP\nsentrel \\- " .. summary))
  table.insert(blocks, header("SYNOPSIS"))
  append(blocks, markdown("**sentrel**\n\nIt reads no arguments: what it needs is `tasks.txt` in the " ..
    "working directory."))
  table.insert(blocks, header("DESCRIPTION"))
  local found, keep = {}, true
  for _, block in ipairs(doc.blocks) do
    if block.t == "Header" and block.level == 1 then
      -- The README's title: the page has its own.
    elseif block.t == "Header" and block.level == 2 then
      local title = pandoc.utils.stringify(block.content)
      keep = sections[title] or false
      if keep then
        found[title] = true
        table.insert(blocks, header(title:upper()))
      end
    elseif keep then
      if block.t == "Header" then
        block.level = block.level - 1
      end
      table.insert(blocks, block)
    end
  end
  -- A section renamed or removed in the README must not vanish from the page
  -- unnoticed.
  for title in pairs(sections) do
    if not found[title] then
      error("manual.lua: README.md has no section \"" .. title .. "\"")
    end
  end
  table.insert(blocks, header("SEE ALSO"))
  append(blocks, markdown("README.md in `share/doc/sentrel/` of the installation " ..
    "(`/usr/share/doc/sentrel/` from the .deb), which also says how Sentrel is built and tested; " ..
    "what changed from one version to the next is in CHANGELOG.md beside it " ..
    "(changelog.gz from the .deb)."))

  meta.title = pandoc.MetaInlines({ pandoc.Str("SENTREL") })
  meta.section = pandoc.MetaInlines({ pandoc.Str("1") })
  meta.header = meta.header or pandoc.MetaInlines({ pandoc.Str("User Commands") })
  return pandoc.Pandoc(blocks, meta)
end
