# Turns one tool's --help text into a manual page subsection, so the page says exactly
# what the tool says:
#   "Usage: ..." line          -> .SS heading
#   unindented "Heading:" line -> bold paragraph heading
#   "  term   description"     -> tagged paragraph; deeper-indented lines continue it
#   other lines                -> running text; blank lines split paragraphs
function roff(text) {
  gsub(/\\/, "\\e", text)
  gsub(/-/, "\\-", text)
  if (text ~ /^[.']/) text = "\\&" text
  return text
}
/^Usage: / {
  sub(/^Usage: /, "")
  print ".SS \"" roff($0) "\""
  next
}
/^$/ { paragraph = 1; next }
{
  if (paragraph) { print ".PP"; paragraph = 0 }
}
/^[^ ].*:$/ {
  print "\\fB" roff($0) "\\fR"
  next
}
/^          / {
  # a continuation of the previous item's description
  sub(/^ +/, "")
  print roff($0)
  next
}
/^  [^ ]/ {
  line = substr($0, 3)
  gap = index(line, "  ")
  if (gap > 0) {
    term = substr(line, 1, gap - 1)
    description = substr(line, gap)
    sub(/^ +/, "", description)
    print ".TP"
    print "\\fB" roff(term) "\\fR"
    print roff(description)
    next
  }
}
{ print roff($0) }
