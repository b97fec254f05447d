/*
 * Checks that a default-constructed configuration image reports itself valid.
 */
#include "config/OConfigImage.h"
#include <gtest/gtest.h>
TEST(Smoke, Builds)
{
    EXPECT_TRUE(OConfigImage().IsValid());
}
