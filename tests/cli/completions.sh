#!/usr/bin/env bash
# The shell completions as installed, loaded by each shell: bash and fish asked for completions
# the way the shell asks when Tab is pressed, zsh's loaded through compinit. Every command that
# `zelk --help` lists and every option that `zelk COMMAND --help` lists must be offered, decrypt
# and verify offer .zelk files and folders only, and after the first file no options.
#   completions.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: completions.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
zelk="$prefix/bin/zelk"
bash_file="$prefix/share/bash-completion/completions/zelk"
zsh_dir="$prefix/share/zsh/vendor-completions"
fish_file="$prefix/share/fish/vendor_completions.d/zelk.fish"
fail() { echo "FAIL: $*" >&2; exit 1; }
for f in "$bash_file" "$zsh_dir/_zelk" "$fish_file"; do [ -f "$f" ] || fail "$f is not installed"; done

# What bash offers for the words given, the last being the word under the cursor.
bash_offers() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
           _zelk; printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_file" "$@"
}
# What fish offers for a command line that ends where the cursor is.
fish_offers() {
  fish --no-config -c 'source $argv[1]; complete -C"$argv[2]"' "$fish_file" "$1" | cut -f1
}
offers() {  # offers WHAT LIST WORD: WORD is a line of LIST
  grep -qxF -- "$3" <<< "$2" || fail "$1 does not offer '$3' (offered: $(echo $2))"
}
refuses() {
  ! grep -qxF -- "$3" <<< "$2" || fail "$1 offers '$3'"
}

commands=$("$zelk" --help | awk '/^Commands:/ {on = 1; next} on && /^  [a-z]/ {print $1}')
[ -n "$commands" ] || fail "no commands in zelk --help"
bash_commands=$(bash_offers zelk "")
fish_commands=$(fish_offers "zelk ")
for command in $commands; do
  offers "bash (zelk <Tab>)" "$bash_commands" "$command"
  offers "fish (zelk <Tab>)" "$fish_commands" "$command"
  grep -q "'$command:" "$zsh_dir/_zelk" || fail "zsh's completion has no command $command"
  options=$("$zelk" "$command" --help | grep -oE '^  --[a-z0-9-]+')
  [ -n "$options" ] || fail "no options in zelk $command --help"
  bash_options=$(bash_offers zelk "$command" --)
  fish_options=$(fish_offers "zelk $command --")
  for option in $options; do
    offers "bash (zelk $command --<Tab>)" "$bash_options" "$option"
    offers "fish (zelk $command --<Tab>)" "$fish_options" "$option"
    grep -qF -- "'$option[" "$zsh_dir/_zelk" || fail "zsh's completion has no $option for $command"
  done
done

# The values an option takes, as its help names them.
for shell in bash fish; do
  if [ $shell = bash ]; then
    ciphers=$(bash_offers zelk encrypt --cipher "")
    digests=$(bash_offers zelk checksum --algorithm "")
  else
    ciphers=$(fish_offers "zelk encrypt --cipher ")
    digests=$(fish_offers "zelk checksum --algorithm ")
  fi
  for v in aes-256 chacha20; do offers "$shell (--cipher)" "$ciphers" "$v"; done
  for v in md5 sha1 sha256; do offers "$shell (--algorithm)" "$digests" "$v"; done
done

# Files: containers and folders for decrypt and verify, every file for encrypt.
cd "$work"
touch notes.zelk notes.txt
mkdir folder
for command in decrypt verify; do
  b=$(bash_offers zelk "$command" "")
  f=$(fish_offers "zelk $command ")
  offers "bash ($command)" "$b" notes.zelk; offers "bash ($command)" "$b" folder
  refuses "bash ($command)" "$b" notes.txt
  offers "fish ($command)" "$f" notes.zelk; offers "fish ($command)" "$f" folder/
  refuses "fish ($command)" "$f" notes.txt
done
offers "bash (encrypt)" "$(bash_offers zelk encrypt "")" notes.txt
offers "fish (encrypt)" "$(fish_offers "zelk encrypt ")" notes.txt
# -o takes a file or a folder, for encrypt and decrypt alike.
for command in encrypt decrypt; do
  b=$(bash_offers zelk "$command" -o "")
  offers "bash ($command -o)" "$b" notes.txt; offers "bash ($command -o)" "$b" folder
  f=$(fish_offers "zelk $command -o ")
  offers "fish ($command -o)" "$f" notes.txt; offers "fish ($command -o)" "$f" folder/
  # After a lone -, standard input, options still follow.
  offers "bash ($command - --)" "$(bash_offers zelk "$command" - --)" --output
done
grep -qF -- "{-o,--output}'[" "$zsh_dir/_zelk" || fail "zsh's completion has no -o/--output"
# From the first file on, and after --, zelk takes only files: no options offered there.
[ -z "$(bash_offers zelk encrypt notes.txt --)" ] || fail "bash offers options after a file"
[ -z "$(bash_offers zelk encrypt -- --)" ] || fail "bash offers options after --"
offers "bash (an option's value is no file)" "$(bash_offers zelk encrypt --cipher aes-256 --)" --each

# zsh: the function parses, and compinit finds it where Debian's zsh looks for vendor functions.
zsh -n "$zsh_dir/_zelk" || fail "zsh cannot parse _zelk"
found=$(HOME="$work" zsh -fc 'fpath=("$1" $fpath); autoload -U compinit; compinit -D -u
                              print -r -- $_comps[zelk]' _ "$zsh_dir")
[ "$found" = "_zelk" ] || fail "compinit does not find _zelk for zelk (found '$found')"
grep -qx '/usr/share/zsh/vendor-completions' < <(zsh -fc 'print -rl -- $fpath') ||
  fail "zsh on this system does not look in /usr/share/zsh/vendor-completions"
echo "completions: ok"
