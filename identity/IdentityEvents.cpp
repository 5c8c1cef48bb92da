/*
 * Defines the process-wide events for configuration, login, logout and upgrade; the error events
 * carry an int, the failure's status or -1 without one.
 */
#include "vnt/Identity.h"

namespace vnt {
namespace identity {
namespace Events {

lang::event::Event<void()> CONFIGURATION_UPDATE;
lang::event::Event<void()> CIRRANT_LOGIN;
lang::event::Event<void(int)> CIRRANT_LOGIN_ERROR;
lang::event::Event<void()> CIRRANT_LOGOUT;
lang::event::Event<void()> CIRRANT_IDENTITY_UPGRADE;
lang::event::Event<void(int)> CIRRANT_IDENTITY_UPGRADE_ERROR;
lang::event::Event<void(int)> CIRRANT_IDENTITY_UPGRADE_LOGIN_REQUIRED_ERROR;

}  // namespace Events
}  // namespace identity
}  // namespace vnt
