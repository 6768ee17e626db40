#!/bin/sh
# How the programs of the .deb are stripped: as Debian's own packaging tools
# do it, the symbols not needed for relocation and the compiler's notes too.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
