// Tests of the xcoff reader.
#include "objfile/xcoff.h"

#include <gtest/gtest.h>
