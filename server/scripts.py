"""The account scripts of the central server: login, CheckMail, alta, machine.

Each request is a form POST whose field values are the upper-case hex of
the AES encryption (field key) of the widened narrow value; the query holds
``ran`` and ``psum``. ``handle_account`` decrypts every field, checks that
the expected fields are there and that ``psum`` matches the concatenated
plain values in the order received, runs the script and returns the answer:
the hex of the encrypted narrow text of "#NAME=VALUE" CR LF lines.

Refusals a user can act on (bad credentials, a taken login or mail address,
a malformed mail address) are answered with status 200 and a MSG line.
Requests that cannot be read (bad hex, missing fields, wrong psum) get
status 400, also with a MSG line so the installer can show it. Nothing is
written to the database unless the whole request is valid.

No answer carries a stored password digest. ``machine`` registers a
computer only with a registration grant (guards.Grants): each login
(``login``) or new account (``alta``) of that user from the same client
address within the credential window allows one registration, which a
successful registration uses up; otherwise it answers the same MSG as for
an unknown user. A computer without a password of its own gets a fresh random
digest, sent as RndPass and stored as that computer's digest. ``alta``
joins only an existing owner (``own`` 0 or empty: a new owner of its own).

Every text field has a length limit, the width of the installer's own
field for it (FIELD_LIMITS, in bytes as sent); a longer value is refused
with a MSG. Failed logins are limited per account from one client
address, per address, and per account over all addresses
(guards.LoginThrottle); a refused login gets a MSG before its password is
looked at.
"""

import re
import secrets
from urllib.parse import parse_qsl

import dvcrypto
from guards import Grants, LoginThrottle
from store import ID_MAX, Conflict, text_of

FIELDS = {
    "login": ("login", "password", "lang", "node"),
    "CheckMail": ("name", "surname", "mail", "country", "lang", "node", "company", "telf"),
    "alta": ("name", "surname", "mail", "country", "login", "password", "lang", "node",
             "own", "company", "telf", "pad"),
    "machine": ("usrid", "login", "lang", "oscode", "seq", "mac", "pad", "node"),
}
OPTIONAL = {"machine": ("crc",)}

# The widths of the installer's text buffers, less their terminating zero.
LOGIN_MAX = 24         # the user name
PERSON_MAX = 49        # name, surname, company, telephone
MAIL_MAX = 299
LARGE_MAX = 1023       # computer name, language, country text
PAD_MAX = 4
MAC_MAX = 31
NODE_MAX = 4095        # the server host, from the installer's parameter block

# script -> text field -> (most bytes, what the user calls it). Numbers and
# password digests are read by their own parsers, which bound them.
_COMMON = {"lang": (LARGE_MAX, "language"), "node": (NODE_MAX, "server name")}
_PERSON = {"name": (PERSON_MAX, "name"), "surname": (PERSON_MAX, "surname"),
           "mail": (MAIL_MAX, "e-mail address"), "company": (PERSON_MAX, "company"),
           "telf": (PERSON_MAX, "telephone number")}
FIELD_LIMITS = {
    "login": dict(_COMMON, login=(LOGIN_MAX, "user name")),
    "CheckMail": dict(_COMMON, country=(LARGE_MAX, "country"), **_PERSON),
    "alta": dict(_COMMON, login=(LOGIN_MAX, "user name"), pad=(PAD_MAX, "pad"), **_PERSON),
    "machine": dict(_COMMON, login=(LARGE_MAX, "computer name"), mac=(MAC_MAX, "MAC address"),
                    pad=(PAD_MAX, "pad")),
}
PARSED = {"password", "country", "own", "usrid", "crc", "oscode", "seq"}   # unless listed

MSG_BAD_CREDENTIALS = "Incorrect username or password. Please check both and try again."
MSG_UNREADABLE = "The request could not be read. Please try again."
MSG_UNKNOWN_USER = "Your user account is unknown to the server. Please log in again."
MSG_UNKNOWN_OWNER = ("The installer names a reseller that is unknown to the server. Please "
                     "download the installer again.")
MSG_TOO_MANY_FAILURES = "Too many failed logins. Please wait %d seconds and try again."

_MAIL_RE = re.compile(
    r"^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
    r"@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$")
_DIGEST_RE = re.compile(r"^[0-9A-Fa-f]{48}$")


class Refusal(Exception):
    """A request answered with MSG; ``status`` is its HTTP status."""

    def __init__(self, message, status=200, outcome=None):
        super().__init__(message)
        self.message = message
        self.status = status
        self.outcome = outcome or message


class Context:
    """What a script knows besides the request: the store, the client's
    address, the registration grants and the failed-login throttle."""

    def __init__(self, store, client="", grants=None, throttle=None):
        self.store = store
        self.client = client
        self.grants = grants if grants is not None else Grants()
        self.throttle = throttle if throttle is not None else LoginThrottle()


def valid_mail(mail):
    if len(mail) > 254 or "@" not in mail:
        return False
    local = mail.rsplit("@", 1)[0]
    return len(local) <= 64 and _MAIL_RE.match(mail) is not None


def clean(text):
    """A value fit for one answer line: no CR or LF, at most 200 characters."""
    text = re.sub(r"[\r\n\x00]", " ", str(text))
    return text if len(text) <= 200 else text[:197] + "..."


def answer_text(pairs):
    """The narrow plain text of an answer from (name, value) pairs."""
    return "".join("#%s=%s\r\n" % (name, clean(value)) for name, value in pairs).encode("utf-8")


def encrypt_answer(pairs):
    return dvcrypto.encrypt_narrow_hex(answer_text(pairs), dvcrypto.FIELD_KEY)


def _decode_form(script, query, body):
    """Decrypt and check a request; returns {name: bytes}."""
    try:
        text = body.decode("ascii")
    except UnicodeDecodeError:
        raise Refusal(MSG_UNREADABLE, 400, "body is not ASCII") from None
    try:
        pairs = parse_qsl(text, keep_blank_values=True, strict_parsing=bool(text))
    except ValueError:
        raise Refusal(MSG_UNREADABLE, 400, "malformed form body") from None
    values = {}
    order = []
    for name, hex_value in pairs:
        if name in values:
            raise Refusal(MSG_UNREADABLE, 400, "field %s twice" % clean(name))
        plain = dvcrypto.decrypt_hex_narrow(hex_value, dvcrypto.FIELD_KEY)
        if plain is None:
            raise Refusal(MSG_UNREADABLE, 400, "field %s does not decrypt" % clean(name))
        values[name] = plain
        order.append(name)
    missing = [f for f in FIELDS[script] if f not in values]
    if missing:
        raise Refusal("The request is incomplete (missing %s). Please try again."
                      % ", ".join(missing), 400, "missing field(s) %s" % ",".join(missing))

    try:
        q = dict(parse_qsl(query, keep_blank_values=True))
    except ValueError:
        q = {}
    sent = q.get("psum", "")
    if not re.fullmatch(r"[0-9]{1,3}", sent):
        raise Refusal("The request carries no valid checksum. Please try again.", 400,
                      "psum missing or not a number")
    expected = dvcrypto.psum(b"".join(values[n] for n in order))
    if int(sent) != expected:
        raise Refusal("The request was damaged on its way (checksum mismatch). Please try again.",
                      400, "psum %s, expected %d" % (sent, expected))
    limits = FIELD_LIMITS[script]
    for name in order:
        if name not in limits and name in PARSED:
            continue
        most, what = limits.get(name, (LARGE_MAX, clean(name)[:20]))
        if len(values[name]) > most:
            raise Refusal("The %s may have at most %d characters." % (what, most),
                          outcome="field %s of %d bytes over its limit of %d"
                          % (clean(name)[:20], len(values[name]), most))
    return values


def _number(values, name, lo, hi, empty=None):
    raw = values[name]
    if raw == b"" and empty is not None:
        return empty
    if not re.fullmatch(rb"-?[0-9]{1,19}", raw) or not lo <= int(raw) <= hi:
        raise Refusal(MSG_UNREADABLE, 400, "field %s is not a number in range" % name)
    return int(raw)


def _digest(values, name):
    d = text_of(values[name])
    if not _DIGEST_RE.match(d):
        raise Refusal(MSG_UNREADABLE, 400, "field %s is not a password digest" % name)
    return d.upper()


def _check_mail(store, mail):
    if not valid_mail(mail):
        raise Refusal('The e-mail address "%s" is not valid. Please enter an address such as '
                      'name@example.com.' % clean(mail)[:80], outcome="malformed mail")
    if store.mail_taken(mail):
        raise Refusal("The e-mail address %s is already registered. Log in with that account "
                      "or use another address." % clean(mail)[:80], outcome="mail taken")


# --- the scripts --------------------------------------------------------

def _login(ctx, v):
    store = ctx.store
    login = text_of(v["login"])
    digest = _digest(v, "password")
    locked, left = ctx.throttle.locked(login, ctx.client)
    if locked:
        seconds = max(1, int(left + 0.999))
        raise Refusal(MSG_TOO_MANY_FAILURES % seconds,
                      outcome="login of %r refused: too many failed logins of this %s, locked "
                      "for %ds more" % (clean(login)[:40], locked, seconds))
    user = store.user_by_login(login) if login else None
    if user is None or user["pwd_digest"].upper() != digest:
        ctx.throttle.failed(login, ctx.client)
        raise Refusal(MSG_BAD_CREDENTIALS, outcome="bad credentials for %r" % clean(login)[:40])
    ctx.throttle.succeeded(login, ctx.client)
    pairs = [("USRID", user["id"]), ("OWNID", user["owner_id"])]
    if user["code"]:
        pairs.append(("CODE", user["code"]))
    ctx.grants.grant(user["id"], ctx.client)
    return pairs, "user %d logged in" % user["id"]


def _check_mail_script(ctx, v):
    _check_mail(ctx.store, text_of(v["mail"]).strip())
    return [("STATUS", "1")], "mail accepted"


def _alta(ctx, v):
    store = ctx.store
    login = text_of(v["login"])
    if not login.strip():
        raise Refusal("Please enter a user name.", outcome="empty login")
    if any(ord(c) < 0x20 or c in "\x7f" for c in login):
        raise Refusal("The user name contains characters that are not allowed.",
                      outcome="control characters in login")
    digest = _digest(v, "password")
    country = _number(v, "country", 0, 0xFFFFFFFF, empty=0)
    own = _number(v, "own", 0, ID_MAX, empty=0)
    mail = text_of(v["mail"]).strip()
    if own and store.owner(own) is None:
        raise Refusal(MSG_UNKNOWN_OWNER, outcome="unknown owner %d" % own)
    if store.user_by_login(login) is not None:
        raise Refusal('The user name "%s" is already taken. Please choose another one.'
                      % clean(login), outcome="login taken")
    _check_mail(store, mail)
    name = text_of(v["name"])
    new_owner = (text_of(v["company"]) or ("%s %s" % (name, text_of(v["surname"]))).strip()
                 or login)
    try:
        uid, oid = store.add_user(
            login, digest, owner_id=own or None, owner_name=None if own else new_owner,
            name=name, surname=text_of(v["surname"]), mail=mail, country_code=country,
            lang=text_of(v["lang"]), company=text_of(v["company"]), telephone=text_of(v["telf"]),
            pad=text_of(v["pad"]), node=text_of(v["node"]))
    except LookupError:  # the owner went away meanwhile
        raise Refusal(MSG_UNKNOWN_OWNER, outcome="unknown owner %d" % own) from None
    except Conflict as c:  # lost a race against a concurrent request
        if c.field == "mail":
            raise Refusal("The e-mail address %s is already registered. Log in with that account "
                          "or use another address." % clean(mail)[:80], outcome="mail taken") from None
        raise Refusal('The user name "%s" is already taken. Please choose another one.'
                      % clean(login), outcome="login taken") from None
    ctx.grants.grant(uid, ctx.client)
    return [("USRID", uid)], "user %d created under owner %d" % (uid, oid)


def _machine(ctx, v):
    store = ctx.store
    usrid = _number(v, "usrid", 0, ID_MAX, empty=0)
    # The same answer whether the user does not exist or did not log in from
    # this address lately: the answer tells nothing about other accounts.
    if not usrid or not ctx.grants.allowed(usrid, ctx.client):
        raise Refusal(MSG_UNKNOWN_USER, outcome="user %d has no unused login from %s in the "
                      "window" % (usrid, ctx.client))
    user = store.user(usrid)
    if user is None:
        raise Refusal(MSG_UNKNOWN_USER, outcome="unknown user %d" % usrid)
    name = text_of(v["login"]).strip()
    if not name:
        raise Refusal("Please enter a name for this computer.", outcome="empty computer name")
    if any(ord(c) < 0x20 for c in name):
        raise Refusal("The computer name contains characters that are not allowed.",
                      outcome="bad computer name")
    crc = _number(v, "crc", 0, 255) if "crc" in v else None
    os_code = _number(v, "oscode", -2**31, 2**32 - 1, empty=0)
    seq = _number(v, "seq", 0, 2**32 - 1)
    mac = text_of(v["mac"]).strip()
    # Without a computer password of its own the computer gets a fresh random
    # digest (the account's own never leaves the server); the installer
    # stores the RndPass answer as the computer's digest.
    pwd = None if crc is not None else secrets.token_hex(24).upper()
    # One registration per login: it is used up here, before the change, so
    # that of two requests racing for the last one only one registers.
    ends = ctx.grants.take(usrid, ctx.client)
    if ends is None:
        raise Refusal(MSG_UNKNOWN_USER, outcome="user %d has no unused login from %s in the "
                      "window" % (usrid, ctx.client))
    try:
        cid = store.register_computer(usrid, name, seq, mac, os_code, crc, pwd,
                                      lang=text_of(v["lang"]), pad=text_of(v["pad"]),
                                      node=text_of(v["node"]))
    except LookupError:
        raise Refusal(MSG_UNKNOWN_USER, outcome="unknown user %d" % usrid) from None
    except BaseException:
        ctx.grants.give_back(usrid, ctx.client, ends)   # nothing was registered
        raise
    pairs = [("SRVID", cid)]
    if pwd is not None:
        pairs.append(("RndPass", pwd))
    return pairs, "computer %d registered for user %d" % (cid, usrid)


SCRIPTS = {"login": _login, "CheckMail": _check_mail_script, "alta": _alta, "machine": _machine}


def handle_account(ctx, script, query, body):
    """Run one account script for the request context ``ctx``. Returns (HTTP
    status, hex answer, outcome text)."""
    try:
        values = _decode_form(script, query, body)
        pairs, outcome = SCRIPTS[script](ctx, values)
        return 200, encrypt_answer(pairs), outcome
    except Refusal as r:
        return r.status, encrypt_answer([("MSG", r.message)]), "MSG: " + r.outcome
