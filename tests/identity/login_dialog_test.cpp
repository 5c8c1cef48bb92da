/*
 * Drives the login dialog against a fake cloud service and compares the exact order of the calls
 * it makes on its view, plus its success and cancel counts, analytics events and log lines. Most
 * tests are tables: a row puts the dialog on a view, clears the recorded calls, makes one request
 * and compares what was recorded. Service results arrive later, through update passes, so those
 * tests pump until a call or counter appears. The fake service, the identity and the dialog live
 * on from row to row, which makes the order of rows matter in some tables.
 */
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "LoginDialogFixture.h"
#include "support/cloud/AccountService.h"
#include "vnt/CirrantLoginUI.h"

VNT_IDENTITY_TEST_ENVIRONMENT();

namespace identitytest {
namespace {

using vnt::CirrantLoginUI;
using vnt::CirrantView;
using Calls = std::vector<std::string>;

// Adds nothing to the fixture but gives these tests a suite name of their own, since TEST_F takes
// the suite from the class. The date checks below use plain TEST because they call only static
// functions and need neither a cloud nor a dialog.
class LoginDialogTest : public LoginDialogFixture {};

// Pins the Gregorian leap rule: 2000 divides by 400 and has a 29 February, 1900 divides only by
// 100 and has none, 2004 divides by 4 and has one. The other rows probe the limits: 1.1.1 is the
// earliest date accepted, and a zero day, month or year is refused, as are month 13 and day 32.
TEST(LoginDialogDates, ValidDateKnowsMonthLengthsAndLeapYears) {
  struct Row {
    int day, month, year;
    bool valid;
  } const rows[] = {
      {29, 2, 2000, true},  {29, 2, 1900, false}, {29, 2, 2004, true},  {28, 2, 2001, true}, {29, 2, 2001, false},
      {31, 4, 2020, false}, {30, 4, 2020, true},  {31, 12, 2020, true}, {1, 1, 1, true},     {0, 1, 2000, false},
      {1, 0, 2000, false},  {1, 13, 2000, false}, {1, 1, 0, false},     {32, 1, 2000, false},
  };
  for (Row const& row : rows)
    EXPECT_EQ(row.valid, CirrantLoginUI::valid_date(row.day, row.month, row.year))
        << row.day << "." << row.month << "." << row.year;
}

TEST(LoginDialogDates, ThirteenthBirthdayEndsTheUnderAge) {
  // A fixed today keeps the rows true whatever the real date is. The override receives the address
  // of this local, so it has to be cleared before the function returns.
  CirrantLoginUI::LocalDate const today = {2026, 6, 15};
  CirrantLoginUI::setTodayForTesting(&today);
  struct Row {
    int day, month, year;
    bool underage;
  } const rows[] = {
      {15, 6, 2013, false},  // the 13th birthday
      {16, 6, 2013, true},   // the day before it
      {1, 7, 2013, true},    {31, 5, 2013, false}, {31, 12, 2012, false}, {1, 1, 2014, true},
      {31, 12, std::numeric_limits<int>::max(), true},  // a typed year far ahead: no overflow
  };
  // Year, month and day all count. With today at 15 June 2026, 31 May 2013 is already 13 years
  // back while 1 July 2013 is not, though both share the year. For the largest int, a sum such as
  // year + 13 would overflow.
  for (Row const& row : rows)
    EXPECT_EQ(row.underage, CirrantLoginUI::isFanUnderage(row.day, row.month, row.year))
        << row.day << "." << row.month << "." << row.year;
  // Ends the override so that it can't reach other tests in the same process. The loop uses
  // EXPECT, which doesn't return on failure, so this line runs even when a row fails.
  CirrantLoginUI::setTodayForTesting(nullptr);
}

// A bad date is answered synchronously with one action per rejected field, so no pumping is
// needed. A zero day alone reports just the day. When day and month don't fit together, as in 31
// April or 29 February 1900, both are reported, and so they are for month 13. A zero year is
// reported ahead of the other two.
TEST_F(LoginDialogTest, InvalidBirthDateReportsTheFieldsInOrderAndStays) {
  struct Row {
    int day, month, year;
    Calls calls;
  } const rows[] = {
      {0, 0, 0, {"action 14/7", "action 12/7", "action 13/7"}},  // year, day, month
      {5, 13, 2000, {"action 12/7", "action 13/7"}},
      {0, 5, 2000, {"action 12/7"}},
      {31, 4, 2000, {"action 12/7", "action 13/7"}},
      {29, 2, 1900, {"action 12/7", "action 13/7"}},
  };
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity, vnt::Register);
  for (Row const& row : rows) {
    SCOPED_TRACE(row.day);
    dialog->view->calls.clear();
    dialog->ui->handleRegisterationView1(row.day, row.month, row.year);
    EXPECT_EQ(row.calls, dialog->view->calls);
    EXPECT_EQ(vnt::Register1, dialog->ui->currentView());
  }
  // An invalid date must not count as an under-age one: after five rejected dates registration is
  // still allowed.
  EXPECT_TRUE(CirrantLoginUI::isAllowedToRegister());
}

// Eight characters is the shortest password accepted: "1234567" is rejected and "12345678" passes.
// A rejection first sends an action for the password field of the current view, then "password 0";
// an accepted password sends only "password 1". Empty and too short passwords give different
// actions on the same view.
TEST_F(LoginDialogTest, PasswordCheckReportsThePasswordFieldOfTheView) {
  struct Row {
    CirrantView view;
    char const* password;
    Calls calls;
  } const rows[] = {
      {vnt::SignIn, "1234567", {"action 19/6", "password 0"}},  // too short is a rejected password
      {vnt::SignIn, "", {"action 19/5", "password 0"}},
      {vnt::Register2, "1234567", {"action 17/4", "password 0"}},
      {vnt::Register2, "", {"action 17/5", "password 0"}},
      {vnt::Help1, "", {"action 23/5", "password 0"}},
      {vnt::Help1, "1234567", {"action 23/4", "password 0"}},
      {vnt::SignIn, "12345678", {"password 1"}},
  };
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity);
  for (Row const& row : rows) {
    SCOPED_TRACE(viewName(row.view) + " '" + row.password + "'");
    dialog->ui->switchTo(row.view);
    // switchTo itself records a "show" call, so the list is cleared after it and before the check.
    dialog->view->calls.clear();
    dialog->ui->isPasswordMatchSpecification(row.password);
    EXPECT_EQ(row.calls, dialog->view->calls);
  }
}

// The same service code means different things on different views. Code 10, an address that is
// taken, is good on ForgotPassword and SignIn, where an account is needed, but an error on
// Register2. Help2 reports the result alone, without a field action.
TEST_F(LoginDialogTest, EmailCheckReportsByViewAndStatus) {
  testcloud::AccountServiceState& accounts = testcloud::accountService(m_cloud);
  accounts.setValidationReply("free@x.com", "{\"code\":0}");
  accounts.setValidationReply("bad@x.com", "{\"code\":1}");
  accounts.setValidationReply("taken@x.com", "{\"code\":10}");
  accounts.setValidationReply("three@x.com", "{\"code\":3}");
  struct Row {
    CirrantView view;
    char const* email;
    Calls calls;
  } const rows[] = {
      {vnt::ForgotPassword, "free@x.com", {"action 15/1", "email 1"}},
      {vnt::ForgotPassword, "bad@x.com", {"action 15/1", "email 0"}},
      {vnt::ForgotPassword, "taken@x.com", {"email 1"}},
      {vnt::ForgotPassword, "three@x.com", {"action 15/1", "email 0"}},
      {vnt::Register2, "free@x.com", {"email 1"}},
      {vnt::Register2, "bad@x.com", {"action 16/1", "email 0"}},
      {vnt::Register2, "taken@x.com", {"action 16/2", "email 0"}},
      {vnt::Register2, "three@x.com", {"action 16/1", "email 0"}},
      {vnt::SignIn, "free@x.com", {"action 18/3", "email 1"}},
      {vnt::SignIn, "bad@x.com", {"action 18/1", "email 0"}},
      {vnt::SignIn, "not an address", {"action 18/1", "email 0"}},
      {vnt::SignIn, "taken@x.com", {"email 1"}},
      {vnt::SignIn, "three@x.com", {"action 18/3", "email 0"}},
      {vnt::Help2, "free@x.com", {"email 1"}},
      {vnt::Help2, "taken@x.com", {"email 0"}},
      {vnt::Help2, "three@x.com", {"email 0"}},
  };
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity);
  for (Row const& row : rows) {
    SCOPED_TRACE(viewName(row.view) + " " + row.email);
    dialog->ui->switchTo(row.view);
    dialog->view->calls.clear();
    dialog->ui->isEmailMatchSpecification(row.email);
    // The "email" call comes last, after an optional action. Waiting merely for a non-empty list
    // could stop at the action and compare half the result.
    EXPECT_TRUE(pumpUntil([&] { return !dialog->view->calls.empty() && dialog->view->calls.back().compare(0, 6, "email ") == 0; }));
    EXPECT_EQ(row.calls, dialog->view->calls);
  }

  // A check that fails for any reason shows the network error view.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/mivo/validate/email").fail(500).beforeRoute());
  dialog->view->calls.clear();
  dialog->ui->isEmailMatchSpecification("free@x.com");
  EXPECT_TRUE(pumpUntil([&] { return !dialog->view->calls.empty(); }));
  // The list must hold this one call: a failed check gives no "email" verdict at all.
  EXPECT_EQ(Calls{"show NoNetworkConnectivity"}, dialog->view->calls);
}

// Each failed sign-in ends on a view that fits its status, and none of them may count as a success
// or a cancel. The 400 and 404 rows return to SignIn and then mark a field; the show has to come
// before the action.
TEST_F(LoginDialogTest, SignInStatusesLeadToTheirViews) {
  testcloud::createEmailAccount(m_cloud, "p@x.com", "password1");
  testcloud::createEmailAccount(m_cloud, "unverified@x.com", "password1");
  testcloud::accountService(m_cloud).setVerified("unverified@x.com", false);
  struct Row {
    char const* email;
    char const* password;
    bool unreadableReply;
    Calls calls;
  } const rows[] = {
      {"p@x.com", "wrong-password", false, {"show SignIn", "action 19/6"}},  // 400
      {"q@x.com", "password1", false, {"show SignIn", "action 18/3"}},       // 404
      {"unverified@x.com", "password1", false, {"show AccountNotVerified"}},  // 412
      {"p@x.com", "password1", true, {"show NoNetworkConnectivity"}},         // no status
  };
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity);
  for (Row const& row : rows) {
    SCOPED_TRACE(row.email);
    // The replaced route stays in place for the rest of the test, so this row has to be the last.
    // Its password is correct, which leaves the unreadable body as the sole cause of the failure.
    if (row.unreadableReply)
      m_cloud.route("POST", "/identity/3.0/mivo/login",
                    [](testsupport::Request const&) { return testcloud::jsonReply(200, "<html>"); });
    dialog->ui->switchTo(vnt::SignIn);
    dialog->view->calls.clear();
    dialog->ui->handleLogin(row.email, row.password);
    // Waiting shows the network view but keeps the sign-in's buttons live.
    EXPECT_EQ(Calls{"show ConnectingToNetwork"}, dialog->view->calls);
    EXPECT_EQ(vnt::SignIn, dialog->ui->currentView());
    // Without this clear the wait below would end at once on the ConnectingToNetwork entry already
    // recorded.
    dialog->view->calls.clear();
    EXPECT_TRUE(pumpUntil([&] { return !dialog->view->calls.empty(); }));
    EXPECT_EQ(row.calls, dialog->view->calls);
  }
  EXPECT_EQ(0, dialog->successes);
  EXPECT_EQ(0, dialog->cancels);
}

TEST_F(LoginDialogTest, SignInHidesTheViewThenHandsOverTheTokens) {
  std::string const accountId = testcloud::createEmailAccount(m_cloud, "p@x.com", "password1");
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity);
  dialog->ui->show(vnt::SignIn);
  dialog->ui->handleLogin("p@x.com", "password1");
  EXPECT_TRUE(pumpUntil([&] { return dialog->successes > 0; }));
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((Calls{"show SignIn", "show ConnectingToNetwork", "hide"}), dialog->view->calls);
  // Asks the fake service whose token it is, which proves that the token handed over works and
  // belongs to this account, not merely that some text arrived.
  EXPECT_EQ(accountId, m_cloud.identity().authorize(dialog->token).id);
}

TEST_F(LoginDialogTest, RegistrationStatusesLeadToTheirViews) {
  testcloud::createEmailAccount(m_cloud, "taken@x.com", "password1");
  struct Row {
    char const* email;
    int fault;  // 0: none
    Calls calls;
  } const rows[] = {
      {"malformed", 0, {"show Register2", "action 16/1"}},    // 400
      {"taken@x.com", 0, {"show Register2", "action 16/2"}},  // 412
      {"new@x.com", 500, {"show RegistrationFailure"}},
      {"new@x.com", 0, {"show ThanksForRegistering"}},
  };
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity, vnt::Register);
  for (Row const& row : rows) {
    SCOPED_TRACE(row.email);
    // One injected fault serves one request: the following row posts to the same path and
    // succeeds.
    if (row.fault)
      m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/mivo/register").fail(row.fault).beforeRoute());
    dialog->ui->switchTo(vnt::Register2);
    dialog->view->calls.clear();
    dialog->ui->handleRegister(row.email, "password1", 2, 1, 2000, "female");
    EXPECT_EQ(Calls{"show ConnectingToNetwork"}, dialog->view->calls);
    dialog->view->calls.clear();
    EXPECT_TRUE(pumpUntil([&] { return !dialog->view->calls.empty(); }));
    EXPECT_EQ(row.calls, dialog->view->calls);
  }
  std::vector<testsupport::Request> const sent = m_cloud.requestsTo("POST", "/identity/2.0/mivo/register");
  // Four requests for four rows: the malformed address is sent to the service too, and the request
  // that met the fault is counted as well.
  ASSERT_EQ(4u, sent.size());
  // The arguments 2, 1, 2000 are day, month, year, while the body has year-month-day without zero
  // padding, hence 2000-1-2. The @ of the address is percent-encoded as %40.
  EXPECT_EQ("email=new%40x.com&password=password1&birthday=2000-1-2&locale=en&gender=female", sent.back().body);

  // Confirming twice hands the tokens over once.
  EXPECT_EQ(vnt::ThanksForRegistering, dialog->ui->currentView());
  dialog->ui->handleCirrantViewEvent(vnt::BottomRightClick);
  dialog->ui->handleCirrantViewEvent(vnt::BottomRightClick);
  // Several passes give a second, wrongly queued hand-over the chance to run and show up in the
  // count.
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_EQ(1, dialog->successes);
  EXPECT_FALSE(dialog->token.empty());
}

TEST_F(LoginDialogTest, ButtonsAndBackKeyActByTheCurrentView) {
  // What each of top-left, top-right, bottom-right and the back key does on a
  // view, the entry view being SignIn: a view shown, "cancel", "success" or "-".
  struct Row {
    // An int and not a CirrantView, so that the table can also hold the bare value 4; the loop
    // casts it.
    int view;
    char const* topLeft;
    char const* topRight;
    char const* bottomRight;
    char const* back;
  } const rows[] = {
      {vnt::SignIn, "Help1", "cancel", "-", "cancel"},
      {vnt::Register1, "Help1", "cancel", "-", "cancel"},
      {4, "Help1", "cancel", "-", "cancel"},
      {vnt::Register2, "Register1", "cancel", "-", "Register1"},
      {vnt::ThanksForRegistering, "-", "cancel", "success", "success"},
      {vnt::RegistrationFailure, "Register1", "cancel", "cancel", "cancel"},
      {vnt::ForgotPassword, "SignIn", "cancel", "SignIn", "SignIn"},
      {vnt::PasswordResetEmailSent, "-", "cancel", "SignIn", "SignIn"},
      {vnt::Help1, "-", "cancel", "Help2", "SignIn"},
      {vnt::Help2, "-", "cancel", "Help3", "SignIn"},
      {vnt::Help3, "-", "cancel", "SignIn", "SignIn"},
      {vnt::NoNetworkConnectivity, "SignIn", "cancel", "SignIn", "SignIn"},
      {vnt::AccountNotVerified, "-", "cancel", "SignIn", "SignIn"},
  };
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity);
  AnalyticsCapture analytics;
  // Runs one press from a fresh SignIn entry and reduces the result to a word. The two hide events
  // differ only in the case of one letter: capital H is a cancel, small h a success. They are
  // checked before the view calls because a plain "hide" entry has four characters, and substr(5)
  // on it would throw.
  auto const outcome = [&](std::function<void()> const& press) {
    dialog->ui->show(vnt::SignIn);
    dialog->view->calls.clear();
    analytics.clear();
    press();
    for (std::string const& event : analytics.events()) {
      if (event == "Identity: Hide view") return std::string("cancel");
      if (event == "Identity: hide view") return std::string("success");
    }
    if (dialog->view->calls.empty()) return std::string("-");
    return dialog->view->calls.front().substr(5);  // "show X"
  };
  for (Row const& row : rows) {
    CirrantView const view = static_cast<CirrantView>(row.view);
    SCOPED_TRACE(kViewNames[row.view]);
    // Moves to the row's view after outcome has set SignIn as the entry view, then clears again so
    // that the move itself isn't taken for the effect of the press. This is why back from Help2 is
    // expected to give SignIn.
    auto const on = [&](std::function<void()> const& press) {
      return outcome([&] {
        dialog->ui->switchTo(view);
        dialog->view->calls.clear();
        analytics.clear();
        press();
      });
    };
    EXPECT_EQ(row.topLeft, on([&] { dialog->ui->handleCirrantViewEvent(vnt::TopLeftClick); }));
    EXPECT_EQ(row.topRight, on([&] { dialog->ui->handleCirrantViewEvent(vnt::TopRightClick); }));
    EXPECT_EQ(row.bottomRight, on([&] { dialog->ui->handleCirrantViewEvent(vnt::BottomRightClick); }));
    EXPECT_EQ(row.back, on([&] { dialog->ui->onHardwareBackButtonPressed(); }));
  }
  // The user's requests and unknown actions.
  EXPECT_EQ("Register1", outcome([&] { dialog->ui->handleCirrantViewEvent(vnt::OpenRegistration); }));
  EXPECT_EQ("ForgotPassword", outcome([&] { dialog->ui->handleCirrantViewEvent(vnt::OpenForgotPassword); }));
  EXPECT_EQ("-", outcome([&] { dialog->ui->handleCirrantViewEvent(static_cast<vnt::CirrantViewUIAction>(4)); }));
  EXPECT_EQ("-", outcome([&] { dialog->ui->handleCirrantViewEvent(vnt::DayFieldError); }));
  // Waiting for the network keeps the buttons of the view underneath.
  EXPECT_EQ("Help1", outcome([&] {
              dialog->ui->switchTo(vnt::ConnectingToNetwork);
              dialog->view->calls.clear();
              dialog->ui->handleCirrantViewEvent(vnt::TopLeftClick);
            }));
}

// ConnectingToNetwork and the value 4 are switched to but leave no ShowView event, while the valid
// birth date records both the user action and the move to Register2. Spelling matters for the
// gender: "Female" gives selectGenderMale and "female" gives selectGenderFemale.
TEST_F(LoginDialogTest, ShownViewsAndUserActionsReachTheAnalyticsBus) {
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity);
  AnalyticsCapture analytics;
  dialog->ui->show(vnt::Register);
  dialog->ui->switchTo(vnt::ConnectingToNetwork);
  dialog->ui->switchTo(static_cast<CirrantView>(4));
  dialog->ui->handleRegisterationView1(1, 1, 2000);
  // With always() the fault meets both registrations below. Nothing is pumped before the events
  // are compared, so no registration result gets in between them.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/mivo/register").fail(500).beforeRoute().always());
  dialog->ui->handleRegister("a@x.com", "password1", 1, 1, 2000, "Female");
  dialog->ui->switchTo(vnt::Register2);
  dialog->ui->handleRegister("a@x.com", "password1", 1, 1, 2000, "female");
  dialog->ui->cancel();
  EXPECT_EQ((Calls{"IDEvent ShowView/Register1", "IDEvent UserAction/setBirthDay", "IDEvent ShowView/Register2",
                   "IDEvent UserAction/selectGenderMale", "IDEvent ShowView/Register2",
                   "IDEvent UserAction/selectGenderFemale", "Identity: Hide view"}),
            analytics.events());
  EXPECT_EQ(Calls{"show Register1"}, Calls(dialog->view->calls.begin(), dialog->view->calls.begin() + 1));
  EXPECT_EQ(0, dialog->cancels);  // queued: a later update runs it
  EXPECT_TRUE(pumpUntil([&] { return dialog->cancels == 1; }));
}

// An unknown address and a server error look the same to the user: both go back to ForgotPassword
// with the same field action.
TEST_F(LoginDialogTest, PasswordResetShowsSentOrTheFieldError) {
  testcloud::createEmailAccount(m_cloud, "known@x.com", "password1");
  struct Row {
    char const* email;
    int fault;
    Calls calls;
  } const rows[] = {
      {"known@x.com", 0, {"show PasswordResetEmailSent"}},
      {"unknown@x.com", 0, {"show ForgotPassword", "action 15/1"}},
      {"known@x.com", 500, {"show ForgotPassword", "action 15/1"}},
  };
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity);
  LogLines log;
  for (Row const& row : rows) {
    SCOPED_TRACE(row.email);
    if (row.fault)
      m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/mivo/reset/password").fail(row.fault).beforeRoute());
    dialog->ui->switchTo(vnt::ForgotPassword);
    dialog->ui->handleRequestNewPassword(row.email);
    // Cleared after the request, unlike in the sign-in test, so that whatever the request shows at
    // once is dropped and only the result is compared.
    dialog->view->calls.clear();
    EXPECT_TRUE(pumpUntil([&] { return !dialog->view->calls.empty(); }));
    EXPECT_EQ(row.calls, dialog->view->calls);
  }
  // The address is personal data: its record masks it.
  EXPECT_EQ(3u, log.containing("LoginUI|LoginUI handleRequestNewPassword ").size());
  EXPECT_EQ(2u, log.containing("LoginUI|LoginUI handleRequestNewPassword k***@x.com").size());
  EXPECT_TRUE(log.containing("known@x.com").empty()) << log.allText();
  std::vector<testsupport::Request> const sent = m_cloud.requestsTo("POST", "/identity/2.0/mivo/reset/password");
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ("email=known%40x.com&locale=en", sent[0].body);
}

TEST_F(LoginDialogTest, DestroyedDialogGetsNoResultAndFreesTheTokens) {
  testcloud::createEmailAccount(m_cloud, "p@x.com", "password1");
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);

  // A sign-in still waiting for the service: its exchange is abandoned.
  m_cloud.inject(testcloud::Fault("POST", "/identity/3.0/mivo/login").delay(std::chrono::milliseconds(2000)));
  std::unique_ptr<Dialog> waiting = newDialog(*identity);
  size_t const before = m_cloud.requests().size();  // counted before the call can send
  waiting->ui->handleLogin("p@x.com", "password1");
  // Makes sure the request has reached the service, so that the dialog is destroyed in the middle
  // of the exchange and not before it began.
  ASSERT_TRUE(m_cloud.waitForRequests(before + 1));
  auto const started = std::chrono::steady_clock::now();
  Dialog* const gone = waiting.get();
  // Destroys only the ui. The Dialog around it is still owned by waiting, so its counters can be
  // read through gone at the end.
  gone->ui.reset();
  // The reply is held back for 2000 ms, so finishing in under 1500 ms shows that destruction
  // doesn't wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));

  // A sign-in whose tokens are queued already: they are freed with the call.
  LogLines log;
  std::unique_ptr<Dialog> finished = newDialog(*identity);
  finished->ui->handleLogin("p@x.com", "password1");
  // Waits without an update pass, which would deliver the result.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The log line tells that the sign-in has succeeded while its result is still undelivered. The
  // deadline keeps a lost reply from hanging the test, and the assertion after the loop tells the
  // two ways out apart.
  while (log.containing("handleLogin -> Login success").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_FALSE(log.containing("handleLogin -> Login success").empty());
  finished->ui.reset();
  // These passes would deliver any result still queued for either dialog; both must end with no
  // success and no cancel.
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_EQ(0, gone->successes + gone->cancels);
  EXPECT_EQ(0, finished->successes + finished->cancels);
}

}  // namespace
}  // namespace identitytest
