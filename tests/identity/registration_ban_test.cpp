// The registration ban lasts for the rest of the process: each test here bans
// registration, so each needs a process of its own (ctest runs them so).

#include "LoginDialogFixture.h"

VNT_IDENTITY_TEST_ENVIRONMENT();

namespace identitytest {
namespace {

using vnt::CirrantLoginUI;
using Calls = std::vector<std::string>;

class RegistrationBanTest : public LoginDialogFixture {
 protected:
  void SetUp() override {
    LoginDialogFixture::SetUp();
    // The permission is process-wide and a ban cannot be undone here, so a test that starts banned
    // is skipped instead of failing for another test's reason.
    if (!CirrantLoginUI::isAllowedToRegister()) GTEST_SKIP() << "an earlier test of this process banned registration";
  }

  // Every later way into the registration shows RegistrationFailure.
  void expectBanned(Dialog& dialog) {
    EXPECT_FALSE(CirrantLoginUI::isAllowedToRegister());
    dialog.view->calls.clear();
    dialog.ui->show(vnt::Register);
    dialog.ui->handleCirrantViewEvent(vnt::OpenRegistration);
    // This birth date is well over the age limit, so the refusal comes from the ban and not from
    // the date.
    dialog.ui->handleRegisterationView1(1, 1, 1980);
    EXPECT_EQ((Calls{"show RegistrationFailure", "show RegistrationFailure", "show RegistrationFailure"}),
              dialog.view->calls);
  }
};

TEST_F(RegistrationBanTest, UnderAgeBirthDateBansRegistration) {
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity, vnt::Register);
  dialog->ui->show(vnt::Register);
  dialog->ui->handleRegisterationView1(15, 6, 2013);  // 13 today
  EXPECT_EQ(vnt::Register2, dialog->ui->currentView());
  // Goes back to the first page, since the accepted date has moved the dialog on to Register2.
  dialog->ui->show(vnt::Register);
  dialog->view->calls.clear();
  // One day younger than the accepted date: the limit is the thirteenth birthday itself, and a
  // player still twelve today is refused.
  dialog->ui->handleRegisterationView1(16, 6, 2013);  // 13 tomorrow
  EXPECT_EQ(Calls{"show RegistrationFailure"}, dialog->view->calls);
  expectBanned(*dialog);
}

TEST_F(RegistrationBanTest, ServiceRefusalWith451BansRegistration) {
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/mivo/register").fail(451).beforeRoute());
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  std::unique_ptr<Dialog> dialog = newDialog(*identity, vnt::Register);
  dialog->ui->show(vnt::Register);
  dialog->ui->handleRegisterationView1(1, 1, 1980);
  dialog->ui->handleRegister("a@x.com", "password1", 1, 1, 1980, "");
  // Cleared after the form is submitted and before updates are pumped, so the next recorded call
  // is the reaction to the 451.
  dialog->view->calls.clear();
  EXPECT_TRUE(pumpUntil([&] { return !dialog->view->calls.empty(); }));
  EXPECT_EQ(Calls{"show RegistrationFailure"}, dialog->view->calls);
  // The refusal is final, so the request must not be repeated.
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", "/identity/2.0/mivo/register").size());
  expectBanned(*dialog);
}

}  // namespace
}  // namespace identitytest
