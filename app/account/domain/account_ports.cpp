/*
 * Keeps the one process-wide AccountPorts, built on the first call.
 */
#include "app/account/domain/account_ports.h"

namespace ovra {

AccountPorts &accountPorts() {
  static AccountPorts ports;
  return ports;
}

}  // namespace ovra
