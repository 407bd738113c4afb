# The command line shared by the bench scripts, sourced by them:
#   build_dir_arg "$@"
# leaves the build directory in $build (the last argument, default: build);
# -h or --help prints the calling script's leading comment and exits.
build_dir_arg() {
    build=build
    for arg in "$@"; do
        case $arg in
        -h | --help)
            awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
            exit 0
            ;;
        *) build=$arg ;;
        esac
    done
}
