// <cooperative_groups.h> in the host build, so that it never reaches the toolkit's header.
#pragma once

#error "<cooperative_groups.h>: the host stand-in does not offer cooperative groups yet"
