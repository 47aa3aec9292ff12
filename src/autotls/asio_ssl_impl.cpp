// Asio's TLS streams compiled once, like the rest of Asio in src/asio.
#include <boost/asio/ssl/impl/src.hpp>
