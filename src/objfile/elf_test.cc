// Tests of the elf reader.
#include "objfile/elf.h"

#include <gtest/gtest.h>
