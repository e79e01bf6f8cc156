#include "win/bridge_script.h"

#include <string_view>

#include "core/contract.h"

namespace pellimo::win {

namespace {

// Declares `post` and `listen` for the contract script. Every call gets an id of its own; the
// host's answer names it, and answers arrive in the order the host finishes the calls. A message
// of the host's own has no id but an `event`. Answers that name no
// waiting call (a reply meant for a page that has since been reloaded, or anything else on the
// channel) are ignored. The channel's functions are taken now, so later changes to
// window.chrome cannot redirect the calls.
constexpr std::string_view kTransport = R"JS(  const channel = window.chrome.webview;
  const postToHost = channel.postMessage.bind(channel);
  const waiting = new Map();
  let lastId = 0;
  let deliver = () => {};
  const listen = (to) => {
    deliver = to;
  };
  channel.addEventListener('message', (event) => {
    const answer = event.data;
    if (answer === null || typeof answer !== 'object') {
      return;
    }
    if (answer.event !== undefined && answer.id === undefined) {
      deliver(answer.event);  // a message of the host's own
      return;
    }
    if (typeof answer.id !== 'string') {
      return;
    }
    const call = waiting.get(answer.id);
    if (!call) {
      return;
    }
    waiting.delete(answer.id);
    if (answer.ok === true) {
      call.resolve(answer.text);
    } else {
      call.reject(new Error(typeof answer.error === 'string' ? answer.error : 'pellimoHost: failed'));
    }
  });
  const post = (message) => new Promise((resolve, reject) => {
    lastId += 1;
    const id = 'r' + lastId;
    waiting.set(id, { resolve, reject });
    try {
      postToHost(Object.assign({}, message, { id }));
    } catch (error) {
      waiting.delete(id);
      reject(error);
    }
  });)JS";

}  // namespace

std::string bridge_script() {
    // The host reports how each download ended (watchDownload). Frames get no pellimoHost (the page
    // has none; a frame must never reach the files), and neither does a document without the
    // engine's channel.
    return "if (window === window.top && window.chrome && window.chrome.webview) {\n" +
           core::contract_script(kTransport, true, kDocumentsSelector, /*prints=*/true) + "}\n";
}

}  // namespace pellimo::win
