-- pandoc filter that makes the manual page sentrel(1) out of README.md, or
-- its Chinese one out of README.zh-CN.md (-M lang=zh-CN), so the page says
-- what the README says: the README's opening paragraphs become DESCRIPTION
-- and the sections listed below follow, in the README's order. Everything
-- else (costs, building, tests, layout) is for developers and stays out, and
-- so is the history of changes, which is in CHANGELOG.md.
--
--   pandoc README.md -s -t man -L manual.lua -M summary=... -M footer=... -o sentrel.1
--   pandoc README.zh-CN.md -s -t man -L manual.lua -M lang=zh-CN -M summary=... ...

-- Each page's own headings and texts, and the README sections it takes, by
-- their titles in that README (the same sections in both).
local pages = {
  en = {
    sections = { "The task file", "What it prints", "Files", "Start at logon" },
    name = "NAME", synopsis = "SYNOPSIS", description = "DESCRIPTION", see_also = "SEE ALSO",
    header = "User Commands",
    arguments = "It reads no arguments: what it needs is `tasks.txt` in the working directory.",
    see = "README.md in `share/doc/sentrel/` of the installation " ..
      "(`/usr/share/doc/sentrel/` from the .deb), which also says how Sentrel is built and " ..
      "tested; what changed from one version to the next is in CHANGELOG.md beside it " ..
      "(changelog.gz from the .deb).",
  },
  ["zh-CN"] = {
    sections = { "任务文件", "输出内容", "文件", "登录时启动" },
    name = "名称", synopsis = "概述", description = "描述", see_also = "参见",
    header = "用户命令",
    arguments = "它不读取任何参数：它需要的只是工作目录中的 `tasks.txt`。",
    see = "安装目录中 `share/doc/sentrel/` 下的 README.zh-CN.md（.deb 安装在 " ..
      "`/usr/share/doc/sentrel/`），其中还介绍了 Sentrel 的构建和测试方法；" ..
      "各版本之间的变更记录在同一文件夹的 CHANGELOG.md 中（英文；.deb 中为 changelog.gz）。",
    -- groff breaks lines only at blanks unless told where Chinese text may
    -- break, spreads a line's few blanks wide to justify it, and would
    -- hyphenate the English words in it.
    setup = ".mso zh.tmac\n.ad l\n.nh",
  },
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

-- The line under each README's title that links to the README in the other
-- language: for readers of the file, not of the page.
local function is_language_link(block)
  return block.t == "Para" and #block.content == 1 and block.content[1].t == "Link" and
    block.content[1].target:match("^README[%w.-]*%.md$") ~= nil
end

function Pandoc(doc)
  local meta = doc.meta
  local lang = meta.lang and pandoc.utils.stringify(meta.lang) or "en"
  local page = pages[lang]
  if not page then
    error("manual.lua: no page for the language \"" .. lang .. "\"")
  end
  local summary = meta.summary and pandoc.utils.stringify(meta.summary)
  if not summary then
    error("manual.lua: no summary given (-M summary=...)")
  end
  local sections = {}
  for _, title in ipairs(page.sections) do
    sections[title] = true
  end
  local blocks = {}
  if page.setup then
    table.insert(blocks, pandoc.RawBlock("man", page.setup))
  end
  table.insert(blocks, header(page.name))
  -- The form whatis and apropos read: the name, "\-", the summary.
  table.insert(blocks, pandoc.RawBlock("man", ".PP\nsentrel \\- " .. summary))
  table.insert(blocks, header(page.synopsis))
  append(blocks, markdown("**sentrel**\n\n" .. page.arguments))
  table.insert(blocks, header(page.description))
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
    elseif keep and not is_language_link(block) then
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
      error("manual.lua: the README has no section \"" .. title .. "\"")
    end
  end
  table.insert(blocks, header(page.see_also))
  append(blocks, markdown(page.see))

  meta.title = pandoc.MetaInlines({ pandoc.Str("SENTREL") })
  meta.section = pandoc.MetaInlines({ pandoc.Str("1") })
  meta.header = meta.header or pandoc.MetaInlines({ pandoc.Str(page.header) })
  return pandoc.Pandoc(blocks, meta)
end
