#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <unordered_set>

class QWindow;

namespace tamso {

// How the application shows itself. Regular: its windows are in the task bar and are raised and
// activated. Accessory: a tray-only helper whose windows stay out of the task bar.
enum class ActivationPolicy { regular, accessory };

// The application's activation policy on this desktop: it marks every top-level window of the
// application, now and when shown later, as skipping the task bar and pager while the policy is
// accessory (tool windows always), and raises and activates them on request. Without an X11
// display only the policy is kept. Process-wide; use on the main thread once the application object exists.
class ApplicationActivation : public QObject {
    Q_OBJECT

public:
    static ApplicationActivation& shared();

    // Accessory until told otherwise.
    ActivationPolicy policy() const { return policy_; }
    // Applies `policy` to every window; emits policyChanged when it differs from the current one.
    void setPolicy(ActivationPolicy policy);
    // Raises the visible windows and activates the one shown most recently.
    void activate();
    // Marks `window` for the policy now: for a window whose type changed while it was shown.
    void apply(QWindow& window) const;

signals:
    void policyChanged();
    // After every activate().
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ApplicationActivation();

    ActivationPolicy policy_ = ActivationPolicy::accessory;
    QPointer<QWindow> lastShown_;
};

// The owners that need the application in front, one entry per owner (no counting). Every claim
// makes the policy regular and activates the application, also for an owner already in the set;
// the release that empties the set makes it accessory again, and any other release changes
// nothing. Owners are compared by identity only and are never dereferenced.
class ActivationClaims {
public:
    using PolicySetter = std::function<void(ActivationPolicy)>;
    using Activator = std::function<void()>;

    ActivationClaims(PolicySetter setPolicy, Activator activate);

    void claim(const void* owner);
    void release(const void* owner);

    bool holds(const void* owner) const { return owners_.contains(owner); }
    bool empty() const { return owners_.empty(); }

    // The process's set, over ApplicationActivation::shared().
    static ActivationClaims& shared();

private:
    std::unordered_set<const void*> owners_;
    PolicySetter setPolicy_;
    Activator activate_;
};

// `owner` needs the application in front (a window being shown, an update check): the
// process's claims set, see ActivationClaims.
void claimActivation(const void* owner);
// `owner` no longer needs it.
void releaseActivation(const void* owner);

}  // namespace tamso
