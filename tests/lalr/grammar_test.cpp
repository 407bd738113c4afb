/*
 * Succeeds unconditionally, so it checks only that the included headers compile.
 */
#include <gtest/gtest.h>

#include "parser/parsergenerator.h"

TEST(Placeholder, Builds) { SUCCEED(); }
