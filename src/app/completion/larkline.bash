# bash completion for larkline. The tools and their options are read from the program's own
# --help, so the completion cannot drift from it; after an option whose value is an ID
# (--input, --output) the device ids come from `larkline devices`.

# The options in a --help text on standard input, one "option<TAB>VALUE" line each:
# "  --csv OUT   write ..." -> "--csv<TAB>OUT"; "  -h, --help  ..." -> "-h" and "--help".
_larkline_options() {
  awk '
    /^  -/ {
      sub(/^  /, "")
      split($0, columns, "  ")
      n = split(columns[1], words, " ")
      for (i = 1; i <= n; i++) {
        if (words[i] !~ /^-/) continue
        option = words[i]
        sub(/,$/, "", option)
        value = (i < n && words[i + 1] !~ /^-/) ? words[i + 1] : ""
        print option "\t" value
      }
    }'
}

_larkline() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local IFS=$'\n' help tools
  help=$(larkline --help 2>/dev/null) || return
  tools=$(awk '/^Tools/ { listed = 1; next } listed && /^  [a-z]/ { print $1 } /^$/ { listed = 0 }' <<<"$help")

  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$tools"$'\n'"$(_larkline_options <<<"$help" | cut -f1)" -- "$cur"))
    return
  fi

  # Only a listed tool is asked for its --help: any other word would open the window.
  local tool=${COMP_WORDS[1]}
  grep -qxF -- "$tool" <<<"$tools" || return
  help=$(larkline "$tool" --help 2>/dev/null) || return
  local options
  options=$(_larkline_options <<<"$help")

  # The value the previous option takes, as its --help names it.
  local value
  value=$(awk -F '\t' -v option="$prev" '$1 == option { print $2 }' <<<"$options")
  case $value in
    "") ;;
    ID)
      local kind=input ids
      [[ $prev == --output ]] && kind=output
      ids=$(larkline devices 2>/dev/null | awk -F '\t' -v kind="$kind" '$1 == kind { print $2 }')
      COMPREPLY=($(compgen -W "default"$'\n'"$ids" -- "$cur"))
      return
      ;;
    FILE | OUT*)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    *)
      # a number: nothing to offer
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(cut -f1 <<<"$options")" -- "$cur"))
  elif [[ $(head -n1 <<<"$help") =~ (FILE|OUT|TAKE) ]]; then
    # the tool takes a file (analyze FILE, play FILE, record ... OUT.wav, score TAKE)
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -F _larkline larkline
