/*
 * Drives sign-in, registration and password reset as a state machine over the current view and
 * leaves the drawing to a replaceable provider. Player input enters through the handle methods,
 * which run blocking requests on a worker. The worker changes no view state itself: it posts its
 * outcome to the host's thread, where the posted call stores a status or tokens and picks the next
 * view. m_currentView decides what a button or a field check means, and m_entryView is where help
 * and most errors lead back to. Login hands its tokens on directly, while registration keeps them
 * until the thank-you view is closed.
 */
#include "vnt/CirrantLoginUI.h"

#include <exception>
#include <utility>

#include "core/ServiceWorkers.h"
#include "identity/LocalDate.h"
#include "lang/Analytics.h"
#include "lang/Log.h"
#include "vnt/Email.h"
#include "vnt/Exception.h"
#include "vnt/Guest.h"
#include "vnt/IdentityLevel1.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/L10n.h"
#include "vnt/LoginUIProvider.h"
#include "vnt/PasswordResetter.h"
#include "vnt/Tokens.h"
#include "vnt/UserProfile.h"

namespace vnt {

namespace {

char const* const TAG = "LoginUI";
char const* const ID_EVENT = "IDEvent";
// Counted in completed years: isFanUnderage treats the thirteenth birthday itself as old enough.
int const MINIMUM_AGE = 13;
// The value between Register2 and ThanksForRegistering that no view shows.
int const UNNAMED_VIEW = 4;

// While this is set, isFanUnderage takes s_today as the current date. Both are static, so one
// setting affects every instance.
bool s_todayForTesting = false;
CirrantLoginUI::LocalDate s_today = {0, 0, 0};

// The analytics name of a shown view; null for those that send nothing.
char const* viewName(CirrantView view) {
  switch (view) {
    case SignIn: return "SignIn";
    case Register1: return "Register1";
    case Register2: return "Register2";
    case ThanksForRegistering: return "ThanksForRegistering";
    case RegistrationFailure: return "RegistrationFailure";
    case ForgotPassword: return "ForgotPassword";
    case PasswordResetEmailSent: return "PasswordResetEmailSent";
    case Help1: return "Help1";
    case Help2: return "Help2";
    case Help3: return "Help3";
    case NoNetworkConnectivity: return "NoNetworkConnectivity";
    case AccountNotVerified: return "AccountNotVerified";
    default: return nullptr;
  }
}

// Tokens travelling from a worker to the host's thread: freed with the queued
// call when it is dropped, handed over when it runs.
using TokensInTransit = std::shared_ptr<std::unique_ptr<Tokens>>;

// The status of a failed request: the HTTP status, or -1 without one.
int statusOf(std::exception const& e) {
  // The pointer form of dynamic_cast gives null for other exception types, so a std::bad_alloc,
  // for example, also yields -1 and is shown to the player as a missing network.
  Exception const* const failure = dynamic_cast<Exception const*>(&e);
  return failure ? failure->getStatus() : -1;
}

// "user@host" becomes "u***@host": the address is personal data.
std::string maskedEmail(std::string const& email) {
  // The last '@' splits the address, so "a@b@host" becomes "a***@host". Text without an '@', or
  // starting with one, is replaced whole.
  std::string::size_type const at = email.rfind('@');
  if (email.empty()) return email;
  if (at == std::string::npos || at == 0) return "***";
  return email.substr(0, 1) + "***" + email.substr(at);
}

}  // namespace

// Static, so a refusal outlives the instance that met it: an underage date or a 451 reply clears
// the flag, and opening the UI again does not offer a second try with another date.
bool CirrantLoginUI::m_isAllowedToRegister = true;

// Register is resolved to Register1 at once. m_currentView is initialised from m_entryView, and
// members are initialised in declaration order, so m_entryView has to be declared first in the
// class. Nothing is shown yet; that takes a call to show.
CirrantLoginUI::CirrantLoginUI(IdentityLevel2* identity, SuccessCallback const& onSuccess,
                               CancelCallback const& onCancel, CirrantView view)
    : m_onSuccess(onSuccess),
      m_onCancel(onCancel),
      m_identity(identity),
      m_entryView(view == Register ? Register1 : view),
      m_currentView(m_entryView),
      m_registerStatus(-1),
      m_loginStatus(-1),
      m_workers(new ServiceWorkers(ServiceWorkers::JOINED, TAG)) {
  m_provider.reset(new LoginUIProvider(*this));
}

CirrantLoginUI::~CirrantLoginUI() {
  // Aborts the exchanges in flight and drops every queued result, tokens included.
  m_workers->stop();
  // The provider goes after the stop, because the queued calls reach it through this object.
  m_provider.reset();
}

// The other methods use m_provider without a null check, so a null argument keeps the provider
// already in place.
void CirrantLoginUI::setLoginUIProvider(std::unique_ptr<LoginUIProvider> provider) {
  if (provider) m_provider = std::move(provider);
}

// An exception from the start becomes false, which leaves callers a single failure path: they
// treat it like a request without an HTTP status and show NoNetworkConnectivity. Without that the
// player would stay on the connecting view.
bool CirrantLoginUI::startWorker(std::function<void()> const& task) {
  try {
    return m_workers->start(task);
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Unable to start a worker: %s", e.what());
    return false;
  }
}

void CirrantLoginUI::post(std::function<void()> const& fn) { m_workers->post(fn); }

// --- views and navigation ---

void CirrantLoginUI::show(CirrantView view) {
  // The connecting view is not recorded in m_currentView, so button events and field checks that
  // arrive meanwhile are still judged by the view the request came from.
  if (view == ConnectingToNetwork) {
    m_provider->showView(ConnectingToNetwork);
    return;
  }
  if (view == Register) view = Register1;
  m_currentView = view;
  // The entry view follows the player: a UI opened on SignIn and switched to Register1 returns to
  // Register1, not SignIn, when help is closed.
  if (view == SignIn || view == Register1) m_entryView = view;
  // Applied after m_entryView is set, so the entry view stays Register1. A later return to it
  // passes through here again and ends on RegistrationFailure as long as registration is refused.
  // The analytics call below reports the view really shown, not the one asked for.
  if (!m_isAllowedToRegister && m_currentView == Register1) m_currentView = RegistrationFailure;
  sendAnalyticsEvent(m_currentView);
  m_provider->showView(m_currentView);
}

void CirrantLoginUI::switchTo(CirrantView view) {
  if (view != ConnectingToNetwork) m_currentView = view;
  show(view);
}

void CirrantLoginUI::hideView() { m_provider->hideView(); }

void CirrantLoginUI::performUIAction(CirrantViewUIAction action, CirrantUIErrorType error) {
  m_provider->performUIAction(action, error);
}

void CirrantLoginUI::handleCirrantViewEvent(CirrantViewUIAction action) {
  switch (action) {
    case TopLeftClick: topLeftClick(m_currentView); break;
    case TopRightClick: topRightClick(m_currentView); break;
    case BottomRightClick: bottomRightClick(m_currentView); break;
    case OpenRegistration: switchTo(Register1); break;
    case OpenForgotPassword: switchTo(ForgotPassword); break;
    default: break;
  }
}

void CirrantLoginUI::topLeftClick(CirrantView view) {
  if (static_cast<int>(view) == UNNAMED_VIEW) view = SignIn;
  switch (view) {
    case SignIn:
    case Register:
    case Register1: switchTo(Help1); break;
    case Register2:
    case RegistrationFailure: switchTo(Register1); break;
    case ForgotPassword:
    case NoNetworkConnectivity: switchTo(m_entryView); break;
    default: break;
  }
}

void CirrantLoginUI::topRightClick(CirrantView) { cancel(); }

void CirrantLoginUI::bottomRightClick(CirrantView view) {
  // The unnamed view, like SignIn, has no bottom-right action.
  switch (view) {
    case ThanksForRegistering: success(); break;
    case RegistrationFailure: cancel(); break;
    case ForgotPassword:
    case PasswordResetEmailSent:
    case Help3:
    case NoNetworkConnectivity:
    case AccountNotVerified: switchTo(m_entryView); break;
    case Help1: switchTo(Help2); break;
    case Help2: switchTo(Help3); break;
    default: break;
  }
}

void CirrantLoginUI::onHardwareBackButtonPressed() {
  // Back repeats what one of the view's own buttons does, or leaves help at once from any of its
  // pages. On ThanksForRegistering it goes through bottomRightClick to success, so the tokens of a
  // finished registration are still handed over.
  CirrantView const view = static_cast<int>(m_currentView) == UNNAMED_VIEW ? SignIn : m_currentView;
  switch (view) {
    case SignIn:
    case Register:
    case Register1: cancel(); break;
    case Register2:
    case ForgotPassword:
    case NoNetworkConnectivity: topLeftClick(view); break;
    case ThanksForRegistering:
    case RegistrationFailure:
    case PasswordResetEmailSent:
    case AccountNotVerified: bottomRightClick(view); break;
    case Help1:
    case Help2:
    case Help3: switchTo(m_entryView); break;
    default: break;
  }
}

// --- sign-in ---

void CirrantLoginUI::handleLogin(std::string const& email, std::string const& password) {
  switchTo(ConnectingToNetwork);
  // Copied so that the worker captures the pointer itself and does not read the member from its
  // own thread.
  IdentityLevel2* const identity = m_identity;
  bool const started = startWorker([this, identity, email, password]() {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "CirrantLoginUI::handleLogin -> Trying Login now");
    TokensInTransit tokens = std::make_shared<std::unique_ptr<Tokens>>();
    try {
      *tokens = Email(email, password).login(identity);
    } catch (std::exception const& e) {
      int const status = statusOf(e);
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Login failed: %d %s", status, e.what());
      post([this, status]() {
        m_loginStatus = status;
        onLoginFailure();
      });
      return;
    }
    // Posted before the token call so that the view is hidden first. The tokens bypass m_tokens,
    // which holds only those of a registration.
    post([this]() { onLoginSuccess(); });
    post([this, tokens]() {
      if (m_onSuccess) m_onSuccess(std::move(*tokens));
    });
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "CirrantLoginUI::handleLogin -> Login success");
  });
  if (!started) {
    // No worker ran, so nothing will be posted; the failure is handled here as one without an HTTP
    // status.
    m_loginStatus = -1;
    onLoginFailure();
  }
}

void CirrantLoginUI::onLoginSuccess() { hideView(); }

void CirrantLoginUI::onLoginFailure() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "onLoginFailure");
  // Each case switches the view before it reports a field error, so the error reaches the provider
  // when the view it belongs to is up. A status without a case of its own, such as 401, returns to
  // the entry view as a rejected password.
  switch (m_loginStatus) {
    case 412:
      m_currentView = AccountNotVerified;
      switchTo(AccountNotVerified);
      break;
    case -1:
      m_currentView = NoNetworkConnectivity;
      switchTo(NoNetworkConnectivity);
      break;
    case 404:
      m_currentView = SignIn;
      switchTo(SignIn);
      performUIAction(SignInEmailError, AccountNotFound);
      break;
    default:
      switchTo(m_entryView);
      performUIAction(SignInPasswordError, PasswordRejected);
      break;
  }
}

// --- date of birth and registration ---

bool CirrantLoginUI::valid_date(int day, int month, int year) {
  // The month check must come first, since month - 1 indexes the table below. February has 29 days
  // in 2000 (divisible by 400) but 28 in 1900 (divisible by 100 only).
  if (year <= 0 || month < 1 || month > 12 || day <= 0) return false;
  static int const lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int const length = (month == 2 && leap) ? 29 : lengths[month - 1];
  return day <= length;
}

// Compares today with the thirteenth birthday, first by year, then month, then day. Born on 15
// June 2010, the player comes of age in 2023: 14 June 2023 is underage (14 < 15), 15 June is not.
// Born on 29 February 2012, the player passes on 1 March 2025, as month 3 is past month 2. Expects
// a date that valid_date accepted.
bool CirrantLoginUI::isFanUnderage(int day, int month, int year) {
  int todayYear = 0;
  int todayMonth = 0;
  int todayDay = 0;
  if (s_todayForTesting) {
    todayYear = s_today.year;
    todayMonth = s_today.month;
    todayDay = s_today.day;
  } else {
    identity::localToday(todayYear, todayMonth, todayDay);
  }
  // Wide: the year is what the player typed, and any int must not overflow.
  long long const comingOfAge = static_cast<long long>(year) + MINIMUM_AGE;
  if (todayYear != comingOfAge) return todayYear < comingOfAge;
  if (todayMonth != month) return todayMonth < month;
  return todayDay < day;
}

bool CirrantLoginUI::isAllowedToRegister() { return m_isAllowedToRegister; }

// The date is copied, so the caller's object may go afterwards. Null restores the real local date.
void CirrantLoginUI::setTodayForTesting(LocalDate const* today) {
  s_todayForTesting = today != nullptr;
  if (today) s_today = *today;
}

void CirrantLoginUI::handleRegisterationView1(int day, int month, int year) {
  bool const valid = valid_date(day, month, year);
  // The age is judged only while registration is still allowed, so a later date cannot lift a
  // refusal. An invalid date leaves the flag alone and can be corrected.
  if (m_isAllowedToRegister && valid) m_isAllowedToRegister = !isFanUnderage(day, month, year);
  m_currentView = Register1;
  if (!valid) {
    // Fields below 1 are marked one by one: 0 May 2000 marks the day alone. When all are at least
    // 1, as in 31 April 2000, day and month do not fit together or are out of range, and both are
    // marked.
    bool const anyBelowOne = year < 1 || day < 1 || month < 1;
    if (year < 1) performUIAction(YearFieldError, NoError);
    if (day < 1) performUIAction(DayFieldError, NoError);
    if (month < 1) performUIAction(MonthFieldError, NoError);
    if (!anyBelowOne) {
      performUIAction(DayFieldError, NoError);
      performUIAction(MonthFieldError, NoError);
    }
    return;
  }
  if (m_isAllowedToRegister) {
    sendUserAction("setBirthDay");
    switchTo(Register2);
  } else {
    switchTo(RegistrationFailure);
  }
}

bool CirrantLoginUI::isGuestAccount() const {
  // Both fields are read from one copy, so they belong to the same profile. A profile without an
  // account id is no guest and takes the plain registration path.
  UserProfile const profile = m_identity->copyUserProfile();
  return !profile.getAccountId().empty() && profile.getParameter("email").empty();
}

void CirrantLoginUI::handleRegister(std::string const& email, std::string const& password, int day, int month,
                                    int year, std::string const& gender) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "handleRegister:Day : %d, month %d, year : %d, gender : %s", day, month,
           year, gender.c_str());
  // Both registration steps arrive here, and the current view tells them apart. An accepted date
  // moves the view to Register2, so the next call goes on to the request below.
  if (m_currentView == Register1) {
    handleRegisterationView1(day, month, year);
    return;
  }
  // Month and day are not padded: 5 March 2001 becomes "2001-3-5".
  std::string const birthday = std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day);
  sendUserAction(gender == "female" ? "selectGenderFemale" : "selectGenderMale");
  switchTo(ConnectingToNetwork);

  // Everything the request needs is read before the worker starts, so the choice between upgrading
  // a guest and registering a new account is fixed at the moment of submission.
  std::string const language = cirrant::l10n::getLanguage();
  bool const guest = isGuestAccount();
  IdentityLevel2* const account = m_identity;
  IdentityLevel1* const device = m_identity->getIdentityLevel1();
  bool const started = startWorker([this, email, password, birthday, gender, language, guest, account, device]() {
    TokensInTransit tokens = std::make_shared<std::unique_ptr<Tokens>>();
    try {
      if (guest)
        *tokens = Guest(email, password, birthday, gender).upgrade(account);
      else
        *tokens = Email(email, password, birthday, language, gender).registerAccount(device);
    } catch (std::exception const& e) {
      int const status = statusOf(e);
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Login failed: %d %s", status, e.what());
      post([this, status]() {
        m_registerStatus = status;
        onRegisterFailure();
      });
      return;
    }
    // The tokens wait in m_tokens while ThanksForRegistering is shown; closing that view calls
    // success, which passes them on.
    post([this, tokens]() {
      m_tokens = std::move(*tokens);
      onRegisterSuccess();
    });
  });
  if (!started) {
    m_registerStatus = -1;
    onRegisterFailure();
  }
}

void CirrantLoginUI::onRegisterSuccess() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "onRegisterSuccess");
  switchTo(ThanksForRegistering);
}

void CirrantLoginUI::onRegisterFailure() {
  LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "onRegisterFailure");
  // The codes differ from login: 412 means an address already in use here, but an unverified
  // account there. 400 and 412 return to Register2 so that the address can be corrected. The
  // default leaves the flag alone, so the player can go back from RegistrationFailure to Register1
  // and try again.
  switch (m_registerStatus) {
    case -1:
      m_currentView = NoNetworkConnectivity;
      switchTo(NoNetworkConnectivity);
      break;
    case 400:
      m_currentView = Register2;
      switchTo(Register2);
      performUIAction(RegisterEmailError, EmailInvalid);
      break;
    case 412:
      m_currentView = Register2;
      switchTo(Register2);
      performUIAction(RegisterEmailError, EmailInUse);
      break;
    case 451:
      // Cleared before the switch, so from now on show answers any request for Register1 with
      // RegistrationFailure.
      m_isAllowedToRegister = false;
      switchTo(RegistrationFailure);
      break;
    default: switchTo(RegistrationFailure); break;
  }
}

// --- password reset ---

void CirrantLoginUI::handleRequestNewPassword(std::string const& email) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "LoginUI handleRequestNewPassword %s", maskedEmail(email).c_str());
  switchTo(ConnectingToNetwork);
  std::string const language = cirrant::l10n::getLanguage();
  IdentityLevel1* const device = m_identity->getIdentityLevel1();
  // Shared by the two refusal paths in the worker. It changes the view, so the worker must post it
  // and not call it.
  auto const refused = [this]() {
    m_currentView = ForgotPassword;
    switchTo(ForgotPassword);
    performUIAction(ForgotPasswordEmailError, EmailInvalid);
  };
  bool const started = startWorker([this, email, language, device, refused]() {
    int result = 0;
    try {
      result = PasswordResetter(device).ResetPassword(email, language);
    } catch (std::exception const& e) {
      int const status = statusOf(e);
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Password reset failed: %d %s", status, e.what());
      // Only a failure without an HTTP status counts as a network problem; any HTTP error is shown
      // as an invalid address.
      if (status == -1)
        post([this]() { onNetworkError(); });
      else
        post(refused);
      return;
    }
    // A result of 1 is a refusal that came without an exception; other results count as a sent
    // mail.
    if (result == 1)
      post(refused);
    else
      post([this]() { onPasswordReset(); });
  });
  if (!started) onNetworkError();
}

void CirrantLoginUI::onPasswordReset() { switchTo(PasswordResetEmailSent); }

void CirrantLoginUI::onNetworkError() {
  LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "onNetworkError");
  switchTo(NoNetworkConnectivity);
}

// --- field checks ---

void CirrantLoginUI::isPasswordMatchSpecification(std::string const& password) {
  // Runs on the calling thread without a worker, unlike the address check, so the provider has its
  // answer before this returns.
  onPasswordCheck(RegistrationValidator(m_identity->getIdentityLevel1()).validatePassword(password));
}

void CirrantLoginUI::onPasswordCheck(RegistrationValidator::PasswordStatus status) {
  if (status == RegistrationValidator::PASSWORD_VALID) {
    m_provider->onPasswordCheck(true);
    return;
  }
  CirrantUIErrorType error = NoError;
  if (status == RegistrationValidator::PASSWORD_TOO_SHORT) error = PasswordTooShort;
  if (status == RegistrationValidator::PASSWORD_EMPTY) error = PasswordEmpty;
  CirrantViewUIAction action = NoFieldError;
  // A password that is too short gives PasswordTooShort on Register2, but PasswordRejected on
  // SignIn, where no length rule is shown to the player. An empty one stays PasswordEmpty on both.
  if (m_currentView == SignIn) {
    action = SignInPasswordError;
    if (error == PasswordTooShort) error = PasswordRejected;
  } else if (m_currentView == Register2) {
    action = RegisterPasswordError;
  }
  performUIAction(action, error);
  m_provider->onPasswordCheck(false);
}

void CirrantLoginUI::isEmailMatchSpecification(std::string const& email) {
  IdentityLevel1* const device = m_identity->getIdentityLevel1();
  bool const started = startWorker([this, email, device]() {
    RegistrationValidator::EmailStatus status;
    try {
      status = RegistrationValidator(device).validateEmail(email);
    } catch (std::exception const&) {
      // The provider gets no onEmailCheck call in this case, only the change of view.
      post([this]() { onNetworkError(); });
      return;
    }
    // The status is judged by the view that is current when this call runs, not the one that was
    // up when the check began.
    post([this, status]() { onEmailCheck(status); });
  });
  if (!started) onNetworkError();
}

void CirrantLoginUI::onEmailCheck(RegistrationValidator::EmailStatus status) {
  bool valid = false;
  // The same status means different things per view: a registered address is what SignIn and
  // ForgotPassword need, but is already taken on Register2. The error shown and the verdict passed
  // to the provider are decided separately.
  switch (m_currentView) {
    case ForgotPassword:
      valid = status == RegistrationValidator::EMAIL_VALID || status == RegistrationValidator::EMAIL_REGISTERED;
      if (status != RegistrationValidator::EMAIL_REGISTERED) performUIAction(ForgotPasswordEmailError, EmailInvalid);
      break;
    case Register2:
      valid = status == RegistrationValidator::EMAIL_VALID;
      if (status == RegistrationValidator::EMAIL_REGISTERED)
        performUIAction(RegisterEmailError, EmailInUse);
      else if (!valid)
        performUIAction(RegisterEmailError, EmailInvalid);
      break;
    case SignIn:
      valid = status == RegistrationValidator::EMAIL_VALID || status == RegistrationValidator::EMAIL_REGISTERED;
      if (status == RegistrationValidator::EMAIL_INVALID)
        performUIAction(SignInEmailError, EmailInvalid);
      else if (status != RegistrationValidator::EMAIL_REGISTERED)
        performUIAction(SignInEmailError, AccountNotFound);
      break;
    default: valid = status == RegistrationValidator::EMAIL_VALID; break;
  }
  m_provider->onEmailCheck(valid);
}

// --- closing and analytics ---

void CirrantLoginUI::handleCancel() { cancel(); }

void CirrantLoginUI::cancel() {
  // This name differs from the one in success by its capital H; the strings are the event names
  // sent, so making them equal changes the recorded data.
  sendAnalyticsEvent("Identity: Hide view", {});
  hideView();
  // The queued call holds its own copy of the callback and does not use this object.
  CancelCallback const onCancel = m_onCancel;
  post([onCancel]() {
    if (onCancel) onCancel();
  });
}

void CirrantLoginUI::success() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "LoginUI success");
  sendAnalyticsEvent("Identity: hide view", {});
  hideView();
  // Without tokens the view is only hidden and no callback runs. The move below empties m_tokens,
  // so a second call stops here and the tokens are delivered at most once.
  if (!m_tokens) return;
  TokensInTransit tokens = std::make_shared<std::unique_ptr<Tokens>>(std::move(m_tokens));
  post([this, tokens]() {
    if (m_onSuccess) m_onSuccess(std::move(*tokens));
  });
}

void CirrantLoginUI::sendAnalyticsEvent(CirrantView view) {
  char const* const name = viewName(view);
  if (name) sendAnalyticsEvent(ID_EVENT, {{"Type", "ShowView"}, {"Message", name}});
}

void CirrantLoginUI::sendAnalyticsEvent(std::string const& name, std::map<std::string, std::string> const& parameters) {
  lang::analytics::log(name, parameters);
}

// Shares its event name with the view events; the Type parameter tells UserAction from ShowView.
void CirrantLoginUI::sendUserAction(std::string const& message) {
  sendAnalyticsEvent(ID_EVENT, {{"Type", "UserAction"}, {"Message", message}});
}

}  // namespace vnt
