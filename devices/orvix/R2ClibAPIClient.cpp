/*
 * Builds only the QObject base; the access methods come from subclasses.
 */
#include "orvix/R2ClibAPIClient.h"

namespace Platform {

R2ClibAPIClient::R2ClibAPIClient(QObject* parent) : QObject(parent) {}

R2ClibAPIClient::~R2ClibAPIClient() = default;

} // namespace Platform
