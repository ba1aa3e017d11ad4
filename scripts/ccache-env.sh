# Sourced by scripts/build, scripts/sanitize and scripts/fuzz (after they set $root): lets ccache
# reuse what another build folder or another checkout of the same sources already compiled.
# - Every target compiles against a precompiled header, which ccache refuses unless its sloppiness
#   allows for the header's macros and times, and (a fresh checkout's files being all new) for the
#   files' own times; the contents of every header, the precompiled one included, are still hashed,
#   so a changed header or flag still misses.
# - The base directory turns the paths below the checkout into paths relative to the build folder, and
#   the working directory stays out of the hash (it is otherwise hashed for the debug line tables), so
#   that a checkout in another folder, or another build folder at the same depth, hits the same
#   entries. An object taken from the cache keeps the folder it was first compiled in as its debug
#   line tables' compilation folder.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
