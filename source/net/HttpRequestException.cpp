/*
 * Defines the exception's destructor out of line with default behaviour.
 */
#include "net/HttpRequestException.h"

namespace net {

HttpRequestException::~HttpRequestException() = default;

}  // namespace net
