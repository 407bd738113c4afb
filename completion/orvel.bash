# bash completion for orvel
#
# Before the input: options (short and long forms), then .ov files (.py
# files when -s/--python-to-orvel is among the options). After the input,
# the words are the program's own arguments: any file.

_orvel_options='-a --dump-ast -p --dump-python -b --dump-blockly -c --dump-bytecode
-s --python-to-orvel -D --debug -i --interact -d --disassemble -e --exec-code=
-t --show-backtrace -v --version -h --help -T --dump-tokens'

_orvel() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local ext=ov options=1 i word
    COMPREPLY=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --)
                options=0
                ((i < COMP_CWORD - 1)) && { compopt -o default 2>/dev/null; return; }
                ;;
            --e*)  # --exec-code: its value follows "=" or is the next word
                [[ $word == *=* ]] || ((i++)) ;;
            --p*)  # --python-to-orvel (the only long option starting so)
                ext=py ;;
            --*) ;;
            -?*)
                # grouped short options; -e takes the rest of its word or the next word
                local flags=${word#-}
                flags=${flags%%e*}
                [[ $flags == *s* ]] && ext=py
                [[ $word == -*e ]] && ((i++)) ;;
            *)
                # the input was named: the rest are the program's own arguments
                compopt -o default 2>/dev/null
                return ;;
        esac
    done
    ((i > COMP_CWORD)) && return  # the value of -e: source text
    if ((options)) && [[ $cur == -* ]]; then
        local IFS=$' \t\n'
        COMPREPLY=($(compgen -W "$_orvel_options" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -X "!*.$ext" -- "$cur") $(compgen -d -- "$cur"))
}
complete -o filenames -F _orvel orvel
