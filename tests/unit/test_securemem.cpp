// The memory for secrets: locked, left out of core dumps and overwritten when freed, also where
// the lock limit allows no locked page at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/passwordqueue.h"
#include "core/securemem.h"
#include "smaps.h"

using namespace hv;

namespace {

bool AllZero(const volatile uint8_t* p, size_t n) {
    for (size_t k = 0; k < n; ++k)
        if (p[k] != 0) return false;
    return true;
}

// Small blocks share pages of a size class, a block of a page is the class's largest, larger
// ones get pages of their own: each kind is locked, out of dumps, zeroed when given and when
// freed (the pages stay mapped, so the freed bytes can be read through a kept pointer).
TEST(SecureMem, BlocksAreLockedLeftOutOfDumpsAndOverwrittenWhenFreed) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (size_t n : {size_t(1), size_t(32), size_t(33), page, 3 * page + 1}) {
        SCOPED_TRACE(n);
        auto* p = static_cast<uint8_t*>(SecureAlloc(n));
        EXPECT_TRUE(InSecurePages(p));
        EXPECT_TRUE(InSecurePages(p + n - 1));
        EXPECT_TRUE(AllZero(p, n));
        for (size_t k = 0; k < n; ++k) p[k] = uint8_t(0xA5 ^ k);
        SecureFree(p, n);
        EXPECT_TRUE(AllZero(p, n));
        // The next block of that size is the one freed: it comes back zeroed.
        auto* again = static_cast<uint8_t*>(SecureAlloc(n));
        EXPECT_TRUE(AllZero(again, n));
        SecureFree(again, n);
    }
}

// A copy of a secret is a secret too, and growing a buffer leaves nothing behind in the old block.
TEST(SecureMem, BytesCopiesAndGrowthStayInSecurePages) {
    SecureBytes a(20, 0x5A);
    const uint8_t* old = a.data();
    const size_t oldCapacity = a.capacity();
    SecureBytes copy = a;
    EXPECT_TRUE(InSecurePages(copy.data()));
    a.resize(200, 0x5A);
    EXPECT_TRUE(InSecurePages(a.data()));
    EXPECT_TRUE(AllZero(old, oldCapacity));
    SecureArray<32> key;
    const SecureArray<32> keyCopy = key;
    EXPECT_TRUE(InSecurePages(key.data()));
    EXPECT_TRUE(InSecurePages(keyCopy.data()));
}

// With no locked page allowed, the memory still serves, left out of dumps, and one line on
// stderr says so once (the child has no right to lock past its limit, even as root).
TEST(SecureMem, WithoutLockedPagesItStillWorksAndSaysSoOnce) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        dup2(out[1], 2);
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) _exit(10);
        if (geteuid() == 0 && setuid(65534) != 0) _exit(11); // gives up the right to lock anyway
        // Sizes no earlier test asked for, so each takes new pages.
        const size_t sizes[] = {size_t(41) << 12, size_t(43) << 12};
        for (size_t n : sizes) {
            auto* p = static_cast<uint8_t*>(SecureAlloc(n));
            p[0] = p[n - 1] = 1;
            const auto flags = VmFlagsOf(p);
            if (!flags.count("dd")) _exit(12);
            if (flags.count("lo")) _exit(13);
            SecureFree(p, n);
        }
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t got; (got = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(got));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("could not be locked"), std::string::npos) << said;
}

// The password queue keeps what it holds in secure pages, and Clear leaves nothing of it there.
TEST(SecureMem, PasswordQueueKeepsItsPasswordsInSecurePages) {
    PasswordQueue queue;
    queue.add(QStringLiteral("correct horse"));
    queue.add(QStringLiteral("Battery staple, a password longer than a few words"));
    std::vector<std::pair<const uint8_t*, size_t>> held;
    for (const auto& password : queue.passwords()) {
        const auto* p = reinterpret_cast<const uint8_t*>(password.data());
        EXPECT_TRUE(InSecurePages(p));
        held.emplace_back(p, password.size() * sizeof password[0]);
    }
    ASSERT_EQ(held.size(), 2u);
    queue.clear();
    for (auto [p, n] : held) EXPECT_TRUE(AllZero(p, n));
}

} // namespace
