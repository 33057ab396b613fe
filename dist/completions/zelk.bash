# bash completion for zelk: its commands, each command's options and their fixed values, and
# files: .zelk containers (and folders) for decrypt and verify, any file for the others. As zelk
# reads them, options come before the files: after the first file, or after --, only files (a
# lone '-', standard input, may still be followed by options). -o takes a file or a folder.

_zelk_takes_value() {
  case $1 in
    --cipher | --kdf | --iterations | --argon2-passes | --argon2-memory | --argon2-lanes | \
      --password-file | --algorithm | --expect | --length | --ca-file | -o | --output) return 0 ;;
  esac
  return 1
}

_zelk() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="encrypt decrypt verify checksum genpass pwned help"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]} options
  case $command in
    encrypt) options="--cipher --kdf --iterations --argon2-passes --argon2-memory --argon2-lanes
                      --zeroize --each --password-file --force --keep-both -o --output
                      --help" ;;
    decrypt) options="--password-file --force --keep-both -o --output --help" ;;
    verify) options="--password-file --help" ;;
    checksum) options="--algorithm --expect --help" ;;
    genpass) options="--length --no-lower --no-upper --no-digits --no-symbols --help" ;;
    pwned) options="--password-file --ca-file --help" ;;
    help)
      ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W "${commands% help}" -- "$cur"))
      return
      ;;
    *) return ;;
  esac

  # Past the first file or --, every word is a file.
  local i files=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    local word=${COMP_WORDS[i]}
    if [[ $word == -- ]]; then files=1; break; fi
    if [[ $word != -* ]] && ! _zelk_takes_value "${COMP_WORDS[i - 1]}"; then files=1; break; fi
  done

  if ((!files)); then
    case $prev in
      --cipher) COMPREPLY=($(compgen -W "aes-256 chacha20" -- "$cur")); return ;;
      --kdf) COMPREPLY=($(compgen -W "pbkdf2 argon2" -- "$cur")); return ;;
      --algorithm) COMPREPLY=($(compgen -W "md5 sha1 sha256" -- "$cur")); return ;;
      --password-file | --ca-file | -o | --output)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
      --iterations | --argon2-passes | --argon2-memory | --argon2-lanes | --expect | --length)
        return ;;
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$options" -- "$cur"))
      return
    fi
  fi
  case $command in
    genpass) return ;;
    pwned) return ;;
    decrypt | verify)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -X '!*.zelk' -- "$cur") $(compgen -d -- "$cur"))
      ;;
    *)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      ;;
  esac
}

complete -F _zelk zelk
