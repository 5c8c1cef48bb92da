/*
 * Forwards the language query to the platform object made at construction; isSupported() needs no
 * object.
 */
#include "source/pf/LocaleImpl.h"

namespace pf {

Locale::Locale() : m_impl(LocaleImpl::create()) {}
Locale::~Locale() = default;

bool Locale::isSupported() { return LocaleImpl::isSupported(); }

std::vector<std::string> Locale::getPreferedLanguages() { return m_impl->getPreferedLanguages(); }

}  // namespace pf
