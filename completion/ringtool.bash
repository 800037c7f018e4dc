# bash completion for ringtool: its commands, each command's options, the
# values of options that name files or folders, and file names.
#
# The commands and options are read at completion time from the help of the
# very ringtool being completed (`ringtool --help`, `ringtool COMMAND
# --help`), so the completion never disagrees with the program it runs.
# It needs nothing from the bash-completion package.

# Reads a help text on standard input and prints, for "commands", each name
# listed under its "Commands:" heading; for "options", a line "NAME VALUE"
# per option ("-o OUT", "--output OUT", "--smallest "). An entry's cells are
# set apart by two or more spaces; an option cell holds only option names
# and, last, the placeholder of its value in capitals.
_ringtool_read_help() {
    awk -v kind="$1" '
        /^[^ \t]/ { in_commands = ($0 ~ /^Commands:/); next }
        {
            cells = split($0, cell, /   */)
            if (kind == "commands") {
                if (in_commands && cell[2] ~ /^[a-z][a-z0-9-]*$/) print cell[2]
                next
            }
            for (c = 1; c <= cells; c++) {
                words = split(cell[c], word, /[ ,=]+/)
                value = ""
                if (words > 1 && word[words] ~ /^[A-Z][A-Z_]*$/) {
                    value = word[words]
                    words--
                }
                names = 0
                for (w = 1; w <= words; w++) {
                    if (word[w] !~ /^--?[A-Za-z0-9][A-Za-z0-9-]*$/) { names = 0; break }
                    name[++names] = word[w]
                }
                for (n = 1; n <= names; n++) print name[n], value
            }
        }'
}

# The help of the program being completed; nothing where it has none.
_ringtool_help() {
    local program=$1
    shift
    # shellcheck disable=SC2088  # a "~/" typed on the line, which bash leaves unexpanded there
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    command "$program" "$@" --help 2>/dev/null
}

_ringtool_complete_files() {
    compopt -o filenames 2>/dev/null  # outside a completion (a test) there is nothing to set
    mapfile -t COMPREPLY < <(compgen "$1" -- "$2")
}

_ringtool() {
    COMPREPLY=()
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--output=OUT": bash splits the word at '='.
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    # The command is the first word that is not an option; after "--", only files.
    local command="" index
    for ((index = 1; index < COMP_CWORD; index++)); do
        if [[ -z $command ]]; then
            [[ ${COMP_WORDS[index]} != -* ]] && command=${COMP_WORDS[index]}
        elif [[ ${COMP_WORDS[index]} == "--" ]]; then
            _ringtool_complete_files -f "$cur"
            return
        fi
    done

    if [[ -z $command ]]; then
        local words
        if [[ $cur == -* ]]; then
            words=$(_ringtool_help "$program" | _ringtool_read_help options | cut -d' ' -f1)
        else
            words=$(_ringtool_help "$program" | _ringtool_read_help commands)
        fi
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
        return
    fi

    local options name value
    options=$(_ringtool_help "$program" "$command" | _ringtool_read_help options)
    if [[ $prev == -* ]]; then
        while read -r name value; do
            [[ $name == "$prev" && -n $value ]] || continue
            case $value in
                DIR | DIRECTORY) _ringtool_complete_files -d "$cur" ;;
                FILE | OUT | IMAGE | PATH | PATCH | MANIFEST) _ringtool_complete_files -f "$cur" ;;
                *) ;;  # a number or a word: nothing to offer
            esac
            return
        done <<<"$options"
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(cut -d' ' -f1 <<<"$options")" -- "$cur")
    else
        _ringtool_complete_files -f "$cur"
    fi
}

complete -F _ringtool ringtool
