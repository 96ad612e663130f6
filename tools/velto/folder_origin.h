#pragma once
// A game folder answered as a web server answers its site: the runner gives a folder's game an
// origin of its own ("http://ORIGIN.localhost/"), and the requests to it that the runtime's
// preload folder does not answer (a file the folder lacks, a method other than GET) come here
// instead of going to the network, through port/net's local hosts. A file of the folder is
// answered 200 with its bytes, a missing one 404, as a static server answers. Called on a URL
// session's delegate queue; touches only the folder.
#include <string>

#include "port/net/url_session.h"

namespace velto::tools {

// The answer for request from folder (an absolute path). A request for something the folder does
// not hold (also a path that climbs out of it, or leaves it through a link) is 404; *missing is
// then set to the path asked for, relative to the folder.
port::LocalAnswer answerFromFolder(const std::string& folder, const port::UrlRequest& request,
                                   std::string* missing);

}  // namespace velto::tools
