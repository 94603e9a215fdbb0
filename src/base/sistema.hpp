// The system's error numbers as the person reads them: in Spanish.
#pragma once

#include <boost/system/error_code.hpp>

#include <string>
#include <system_error>

namespace brinvel {

// Spanish text of an errno value; the system's own text for rare ones.
std::string texto_del_sistema(int numero);

// The same for an error code: Spanish for system errors, the code's own
// message for other categories.
std::string texto_del_sistema(const std::error_code& e);
std::string texto_del_sistema(const boost::system::error_code& e);

}  // namespace brinvel
