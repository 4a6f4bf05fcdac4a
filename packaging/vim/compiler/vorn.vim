" Vim compiler file for vorn: :make checks the current script (vorn --check) and the
" quickfix list takes vorn's stderr lines, SCRIPT[:LINE[:COLUMN]]: error|warning: MESSAGE
" (a line of vorn itself, "vorn: error: ...", names no script and is left out).
" With this folder on 'runtimepath' (set rtp+=/usr/share/vorn/vim): :compiler vorn
if exists("current_compiler")
  finish
endif
let current_compiler = "vorn"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

let s:cpo_save = &cpo
set cpo&vim

CompilerSet makeprg=vorn\ --check\ %:S
CompilerSet errorformat=%-Gvorn:\ %.%#,
                       \%f:%l:%c:\ %trror:\ %m,
                       \%f:%l:%c:\ %tarning:\ %m,
                       \%f:%l:\ %trror:\ %m,
                       \%f:%l:\ %tarning:\ %m,
                       \%f:\ %trror:\ %m,
                       \%f:\ %tarning:\ %m,
                       \%-G%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
