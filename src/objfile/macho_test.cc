// Tests of the macho reader.
#include "objfile/macho.h"

#include <gtest/gtest.h>
