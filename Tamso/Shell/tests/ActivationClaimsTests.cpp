// The activation claims set, with the policy and activation it drives recorded, and the
// process-wide set over the application's activation policy.
#include "Tamso/Shell/ActivationClaims.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamso {
namespace {

// Collects, in order, every policy the claims set applies and counts its activation requests, so a
// test can compare the whole sequence rather than only the final state.
struct Recorded {
    std::vector<ActivationPolicy> policies;
    int activations = 0;
};

// Both callbacks capture `recorded` by reference, so it must outlive the returned set; each policy
// change appends an entry and each activation request adds one.
ActivationClaims recordingClaims(Recorded& recorded) {
    return ActivationClaims([&](ActivationPolicy policy) { recorded.policies.push_back(policy); },
                            [&] { ++recorded.activations; });
}

TEST(ActivationClaimsTests, EveryClaimActivatesAndOnlyTheLastReleaseReturnsToAccessory) {
    Recorded recorded;
    ActivationClaims claims = recordingClaims(recorded);
    int window = 0, settings = 0;

    claims.claim(&window);
    claims.claim(&window);  // again: the set keeps one entry, the application is activated again
    EXPECT_EQ(recorded.activations, 2);
    claims.claim(&settings);
    claims.release(&window);
    // Three claims gave three regular entries, and releasing the window while settings still held
    // a claim added none.
    EXPECT_EQ(recorded.policies, std::vector<ActivationPolicy>(3, ActivationPolicy::regular));
    claims.release(&settings);
    // Only the release of the last remaining owner switches the application back to accessory.
    EXPECT_EQ(recorded.policies.back(), ActivationPolicy::accessory);
    EXPECT_TRUE(claims.empty());
}

TEST(ActivationClaimsTests, ReleaseWithoutAClaimChangesNothing) {
    Recorded recorded;
    ActivationClaims claims = recordingClaims(recorded);
    int window = 0, stranger = 0;
    // Releasing an owner that never claimed, while the set is empty, applies no policy at all.
    claims.release(&stranger);
    EXPECT_TRUE(recorded.policies.empty());

    claims.claim(&window);
    claims.release(&stranger);
    claims.release(&stranger);
    EXPECT_TRUE(claims.holds(&window));
    // The stranger's two releases neither removed the window's claim nor switched back to
    // accessory.
    EXPECT_EQ(recorded.policies, std::vector<ActivationPolicy>{ActivationPolicy::regular});

    claims.release(&window);
    claims.release(&window);  // a second release of the same owner finds nothing
    EXPECT_EQ(recorded.policies, (std::vector<ActivationPolicy>{ActivationPolicy::regular, ActivationPolicy::accessory}));
}

// The instance is process-wide, so the test first forces accessory; otherwise an earlier test's
// state could hide the switch to regular.
TEST(ActivationClaimsTests, ProcessClaimsDriveTheApplicationPolicy) {
    ApplicationActivation& activation = ApplicationActivation::shared();
    activation.setPolicy(ActivationPolicy::accessory);
    int owner = 0;
    int activations = 0;
    const auto connection =
        QObject::connect(&activation, &ApplicationActivation::activated, [&] { ++activations; });

    claimActivation(&owner);
    EXPECT_EQ(activation.policy(), ActivationPolicy::regular);
    claimActivation(&owner);
    EXPECT_EQ(activations, 2);
    releaseActivation(&owner);
    EXPECT_EQ(activation.policy(), ActivationPolicy::accessory);
    // The connected lambda captures the local counter by reference, so it is disconnected before
    // the counter goes out of scope.
    QObject::disconnect(connection);
}

}  // namespace
}  // namespace tamso
