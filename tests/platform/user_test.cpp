/*
 * Changes HOME around a remembered home_directory to check where the answer comes from and when it
 * is looked up again.
 */
#include "platform/user.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

TEST(User, TheHomeIsHomeElseTheAccountsAndIsKept) {
    const char* saved = std::getenv("HOME");
    // Copied, because the setenv calls below may invalidate the pointer that getenv returned.
    std::string original = saved ? saved : "";
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);

    ::setenv("HOME", "/somewhere/else", 1);
    forget_home_directory();
    EXPECT_EQ(home_directory(), "/somewhere/else");
    ::setenv("HOME", "/changed/later", 1);
    EXPECT_EQ(home_directory(), "/somewhere/else");  // looked up once

    // An empty HOME counts as none, just like an unset one.
    for (bool unset : {true, false}) {
        if (unset)
            ::unsetenv("HOME");
        else
            ::setenv("HOME", "", 1);
        forget_home_directory();
        EXPECT_EQ(home_directory(), std::string(account->pw_dir)) << unset;
    }
    EXPECT_EQ(login_name(), std::string(account->pw_name));

    ::setenv("HOME", original.c_str(), 1);
    forget_home_directory();
}
