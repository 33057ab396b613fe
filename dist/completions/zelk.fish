# fish completion for zelk: its commands, each command's options and their fixed values, and
# files: .zelk containers (and folders) for decrypt and verify, any file for the others.

set -l commands encrypt decrypt verify checksum genpass pwned help

# The .zelk files and the folders that begin with the word being completed.
function __zelk_containers
    set -l word (commandline -ct)
    for path in $word*
        if test -d $path
            echo $path/
        else if string match -q -- '*.zelk' $path
            echo $path
        end
    end
end
complete -c zelk -f
complete -c zelk -n "not __fish_seen_subcommand_from $commands" -l help -d 'show the usage'
complete -c zelk -n "not __fish_seen_subcommand_from $commands" -l version -d 'show the version'
complete -c zelk -n "not __fish_seen_subcommand_from $commands" -a encrypt -d 'encrypt files into .zelk containers'
complete -c zelk -n "not __fish_seen_subcommand_from $commands" -a decrypt -d 'decrypt .zelk containers'
complete -c zelk -n "not __fish_seen_subcommand_from $commands" -a verify -d 'check the password and the integrity of .zelk containers'
complete -c zelk -n "not __fish_seen_subcommand_from $commands" -a checksum -d 'print or compare the checksum of files'
complete -c zelk -n "not __fish_seen_subcommand_from $commands" -a genpass -d 'print a random password'
complete -c zelk -n "not __fish_seen_subcommand_from $commands" -a pwned -d 'tell how often a password occurs in known data leaks'
complete -c zelk -n "not __fish_seen_subcommand_from $commands" -a help -d 'show the usage'
complete -c zelk -n "__fish_seen_subcommand_from help; and test (count (commandline -opc)) -eq 2" -a "encrypt decrypt verify checksum genpass pwned"

for command in encrypt decrypt verify checksum genpass pwned
    complete -c zelk -n "__fish_seen_subcommand_from $command" -l help -d 'show the usage of the command'
end
for command in encrypt decrypt verify pwned
    complete -c zelk -n "__fish_seen_subcommand_from $command" -l password-file -r -F -d 'read the password from the first line of FILE'
end

set -l encrypt "__fish_seen_subcommand_from encrypt"
complete -c zelk -n $encrypt -l cipher -x -a 'aes-256 chacha20' -d 'payload cipher'
complete -c zelk -n $encrypt -l kdf -x -a 'pbkdf2 argon2' -d 'key derivation'
complete -c zelk -n $encrypt -l iterations -x -d 'PBKDF2 iterations'
complete -c zelk -n $encrypt -l argon2-passes -x -d 'Argon2id passes'
complete -c zelk -n $encrypt -l argon2-memory -x -d 'Argon2id memory in KiB'
complete -c zelk -n $encrypt -l argon2-lanes -x -d 'Argon2id lanes'
complete -c zelk -n $encrypt -l zeroize -d 'wipe the key material after a successful run'
complete -c zelk -n $encrypt -l each -d 'encrypt every file on its own'
complete -c zelk -n $encrypt -l force -d 'replace a container of the same name'
complete -c zelk -n $encrypt -l keep-both -d 'keep a container of the same name, write the new one beside it'
complete -c zelk -n $encrypt -F
for command in encrypt decrypt
    complete -c zelk -n "__fish_seen_subcommand_from $command" -s o -l output -r -F -d 'write the output to PATH, a file or a folder'
end

set -l decrypt "__fish_seen_subcommand_from decrypt"
complete -c zelk -n $decrypt -l force -d 'replace files of the same names'
complete -c zelk -n $decrypt -l keep-both -d 'keep files of the same names, write the new ones beside them'
complete -c zelk -n "__fish_seen_subcommand_from decrypt verify" -a '(__zelk_containers)'

set -l checksum "__fish_seen_subcommand_from checksum"
complete -c zelk -n $checksum -l algorithm -x -a 'md5 sha1 sha256' -d 'checksum algorithm'
complete -c zelk -n $checksum -l expect -x -d 'compare the checksum of the one file with HEX'
complete -c zelk -n $checksum -F

set -l genpass "__fish_seen_subcommand_from genpass"
complete -c zelk -n $genpass -l length -x -d 'number of characters, 8 to 32'
complete -c zelk -n $genpass -l no-lower -d 'no lower-case letters'
complete -c zelk -n $genpass -l no-upper -d 'no upper-case letters'
complete -c zelk -n $genpass -l no-digits -d 'no digits'
complete -c zelk -n $genpass -l no-symbols -d 'no symbols'

complete -c zelk -n "__fish_seen_subcommand_from pwned" -l ca-file -r -F -d 'trust only the certificate authorities in FILE (PEM)'
