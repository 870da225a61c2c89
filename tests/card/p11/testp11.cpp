// Test-only PKCS#11 module. It forwards every call to a real module (SoftHSM by default) and,
// driven by a control file, changes what the program sees: token flags and limits, slot and
// token texts, the library description, scripted C_Login results, a PIN typed "on the reader",
// and it records the mechanisms and parameters it is asked for.
//
// Environment:
//   QSCRIVO_TESTP11_TARGET   module to forward to (default /usr/lib/softhsm/libsofthsm2.so)
//   QSCRIVO_TESTP11_CONTROL  control file, read again on every call (key=value lines)
//
// Control keys (all optional):
//   record=PATH              append one line per interesting call to PATH
//   init_rv=HEX              result C_Initialize reports after forwarding
//   library_description=TEXT C_GetInfo library description
//   slot_description=TEXT    C_GetSlotInfo description of every slot with a token
//   token_serial=TEXT        C_GetTokenInfo serial number of initialised tokens
//   token_flags_set=HEX      flags added to C_GetTokenInfo
//   token_flags_clear=HEX    flags removed from C_GetTokenInfo
//   min_pin=N, max_pin=N     PIN limits of C_GetTokenInfo
//   login=ITEM,ITEM,...      results of the next C_Login calls; ITEM is HEX (returned without
//                            forwarding), "fwd" (forwarded), with an optional "+HEX" of token
//                            flags that stay set from then on; after the last item: forwarded
//   pinpad_pin=TEXT          a C_Login without PIN is forwarded with this PIN
//   pinpad_wait=PATH         a C_Login without PIN waits (at most 30 s) until PATH exists
//   mechanisms_remove=HEX,.. mechanisms left out of C_GetMechanismList
//   emulate_oaep=1           RSA-OAEP is done as raw RSA on the target and OAEP decoding here
//   slots_hidden=1           C_GetSlotList lists no slot (as if the card were gone)
//   KEY@LABEL=...            slot_description, token_serial and slots_hidden for the token
//                            with that label only (before the key without label)
#define OPENSSL_SUPPRESS_DEPRECATED
#include "PKCS11Api.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

CK_FUNCTION_LIST *target = nullptr;
CK_FUNCTION_LIST ours {};
std::mutex stateMutex;
std::string loginScript;
size_t loginIndex = 0;
CK_FLAGS stickyFlags = 0;
struct OaepState { CK_RSA_PKCS_OAEP_PARAMS params; bool active; };
std::map<CK_SESSION_HANDLE, OaepState> oaepSessions;

std::map<std::string, std::string> control()
{
	std::map<std::string, std::string> result;
	const char *path = getenv("QSCRIVO_TESTP11_CONTROL");
	if(!path)
		return result;
	std::ifstream f(path);
	std::string line;
	while(std::getline(f, line))
	{
		auto pos = line.find('=');
		if(line.empty() || line[0] == '#' || pos == std::string::npos)
			continue;
		result[line.substr(0, pos)] = line.substr(pos + 1);
	}
	return result;
}

std::string value(const std::map<std::string, std::string> &c, const std::string &key)
{
	auto i = c.find(key);
	return i == c.end() ? std::string() : i->second;
}

// A new login script starts again from its first item and drops the flags of the old one.
// Called with stateMutex held.
void syncScript(const std::map<std::string, std::string> &c)
{
	std::string script = value(c, "login");
	if(script == loginScript)
		return;
	loginScript = script;
	loginIndex = 0;
	stickyFlags = 0;
}

unsigned long number(const std::string &text, int base = 16)
{
	return text.empty() ? 0 : std::stoul(text, nullptr, base);
}

std::string hex(const void *data, size_t len)
{
	static const char digits[] = "0123456789abcdef";
	std::string result;
	const auto *p = static_cast<const unsigned char*>(data);
	for(size_t i = 0; p && i < len; ++i)
	{
		result += digits[p[i] >> 4];
		result += digits[p[i] & 0xF];
	}
	return result;
}

void record(const std::string &line)
{
	std::string path = value(control(), "record");
	if(path.empty())
		return;
	if(FILE *f = fopen(path.c_str(), "a"))
	{
		fprintf(f, "%s\n", line.c_str());
		fclose(f);
	}
}

void pad(unsigned char *field, size_t size, const std::string &text)
{
	memset(field, ' ', size);
	memcpy(field, text.data(), std::min(size, text.size()));
}

std::string mechanismLine(const char *call, CK_MECHANISM *m)
{
	std::ostringstream s;
	s << call << " mech=0x" << std::hex << (m ? m->mechanism : 0);
	if(!m || !m->pParameter)
		return s.str() + " param=none";
	switch(m->mechanism)
	{
	case CKM_RSA_PKCS_OAEP:
		if(m->ulParameterLen == sizeof(CK_RSA_PKCS_OAEP_PARAMS))
		{
			auto *p = static_cast<CK_RSA_PKCS_OAEP_PARAMS*>(m->pParameter);
			s << " hash=0x" << p->hashAlg << " mgf=0x" << p->mgf << " source=0x" << p->source
			  << " sourcedata=" << (p->pSourceData ? "set" : "null") << " sourcelen=" << std::dec << p->ulSourceDataLen;
			return s.str();
		}
		break;
	case CKM_RSA_PKCS_PSS:
		if(m->ulParameterLen == sizeof(CK_RSA_PKCS_PSS_PARAMS))
		{
			auto *p = static_cast<CK_RSA_PKCS_PSS_PARAMS*>(m->pParameter);
			s << " hash=0x" << p->hashAlg << " mgf=0x" << p->mgf << " salt=" << std::dec << p->sLen;
			return s.str();
		}
		break;
	case CKM_ECDH1_DERIVE:
		if(m->ulParameterLen == sizeof(CK_ECDH1_DERIVE_PARAMS))
		{
			auto *p = static_cast<CK_ECDH1_DERIVE_PARAMS*>(m->pParameter);
			s << " kdf=0x" << p->kdf << " shared=" << std::dec << p->ulSharedDataLen
			  << " public=" << hex(p->pPublicData, p->ulPublicDataLen);
			return s.str();
		}
		break;
	default: break;
	}
	s << " param=" << hex(m->pParameter, m->ulParameterLen);
	return s.str();
}

CK_RV wrapInitialize(void *args)
{
	CK_RV rv = target->C_Initialize(args);
	std::ostringstream s;
	auto *a = static_cast<CK_C_INITIALIZE_ARGS*>(args);
	s << "C_Initialize flags=0x" << std::hex << (a ? a->flags : 0)
	  << " mutexcb=" << (a && a->CreateMutex ? "set" : "null") << " rv=0x" << rv;
	record(s.str());
	std::string override = value(control(), "init_rv");
	return override.empty() ? rv : number(override);
}

CK_RV wrapFinalize(void *reserved)
{
	record("C_Finalize");
	return target->C_Finalize(reserved);
}

CK_RV wrapGetInfo(CK_INFO *info)
{
	CK_RV rv = target->C_GetInfo(info);
	auto c = control();
	if(rv == CKR_OK && c.count("library_description"))
		pad(info->libraryDescription, sizeof(info->libraryDescription), c["library_description"]);
	record("C_GetInfo");
	return rv;
}

// The label of the token in the slot, without the padding.
std::string tokenLabel(CK_SLOT_ID slot)
{
	CK_TOKEN_INFO info {};
	if(target->C_GetTokenInfo(slot, &info) != CKR_OK)
		return {};
	std::string label(reinterpret_cast<const char*>(info.label), sizeof(info.label));
	label.erase(label.find_last_not_of(' ') + 1);
	return label;
}

// The value of key for the token in slot: "key@label" first, then "key".
bool tokenValue(const std::map<std::string, std::string> &c, CK_SLOT_ID slot, const std::string &key, std::string &out)
{
	auto i = c.find(key + '@' + tokenLabel(slot));
	if(i == c.end())
		i = c.find(key);
	if(i == c.end())
		return false;
	out = i->second;
	return true;
}

CK_RV wrapGetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO *info)
{
	CK_RV rv = target->C_GetSlotInfo(slot, info);
	auto c = control();
	std::string description;
	if(rv == CKR_OK && (info->flags & CKF_TOKEN_PRESENT) && tokenValue(c, slot, "slot_description", description))
		pad(info->slotDescription, sizeof(info->slotDescription), description);
	return rv;
}

CK_RV wrapGetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO *info)
{
	CK_RV rv = target->C_GetTokenInfo(slot, info);
	if(rv != CKR_OK || !(info->flags & CKF_TOKEN_INITIALIZED))
		return rv;
	auto c = control();
	std::lock_guard<std::mutex> lock(stateMutex);
	syncScript(c);
	info->flags |= stickyFlags;
	info->flags |= number(value(c, "token_flags_set"));
	info->flags &= ~number(value(c, "token_flags_clear"));
	if(c.count("min_pin"))
		info->ulMinPinLen = number(c["min_pin"], 10);
	if(c.count("max_pin"))
		info->ulMaxPinLen = number(c["max_pin"], 10);
	std::string serial;
	if(tokenValue(c, slot, "token_serial", serial))
		pad(info->serialNumber, sizeof(info->serialNumber), serial);
	return rv;
}

CK_RV wrapGetSlotList(CK_BBOOL present, CK_SLOT_ID *list, CK_ULONG *count)
{
	auto c = control();
	if(!count)
		return CKR_ARGUMENTS_BAD;
	if(value(c, "slots_hidden") == "1")
	{
		*count = 0;
		return CKR_OK;
	}
	CK_ULONG n = 0;
	CK_RV rv = target->C_GetSlotList(present, nullptr, &n);
	if(rv != CKR_OK)
		return rv;
	std::vector<CK_SLOT_ID> all(n);
	if(n && (rv = target->C_GetSlotList(present, all.data(), &n)) != CKR_OK)
		return rv;
	all.resize(n);
	std::vector<CK_SLOT_ID> shown;
	for(CK_SLOT_ID slot: all)
	{
		std::string hidden;
		if(!tokenValue(c, slot, "slots_hidden", hidden) || hidden != "1")
			shown.push_back(slot);
	}
	if(!list)
	{
		*count = CK_ULONG(shown.size());
		return CKR_OK;
	}
	if(*count < shown.size())
	{
		*count = CK_ULONG(shown.size());
		return CKR_BUFFER_TOO_SMALL;
	}
	std::copy(shown.begin(), shown.end(), list);
	*count = CK_ULONG(shown.size());
	return CKR_OK;
}

CK_RV wrapGetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE *list, CK_ULONG *count)
{
	std::vector<CK_MECHANISM_TYPE> all;
	CK_ULONG n = 0;
	CK_RV rv = target->C_GetMechanismList(slot, nullptr, &n);
	if(rv != CKR_OK)
		return rv;
	all.resize(n);
	if((rv = target->C_GetMechanismList(slot, all.data(), &n)) != CKR_OK)
		return rv;
	all.resize(n);
	std::string remove = value(control(), "mechanisms_remove");
	std::stringstream items(remove);
	std::string item;
	while(std::getline(items, item, ','))
	{
		CK_MECHANISM_TYPE m = number(item);
		for(auto i = all.begin(); i != all.end();)
			i = *i == m ? all.erase(i) : i + 1;
	}
	if(!list)
	{
		*count = all.size();
		return CKR_OK;
	}
	if(*count < all.size())
	{
		*count = all.size();
		return CKR_BUFFER_TOO_SMALL;
	}
	std::copy(all.begin(), all.end(), list);
	*count = all.size();
	return CKR_OK;
}

CK_RV wrapLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR *pin, CK_ULONG len)
{
	auto c = control();
	std::ostringstream s;
	s << "C_Login user=" << user << " pin=" << (pin ? "given" : "null") << " len=" << len;
	std::string item;
	{
		std::lock_guard<std::mutex> lock(stateMutex);
		syncScript(c);
		std::vector<std::string> items;
		std::stringstream parts(loginScript);
		for(std::string part; std::getline(parts, part, ',');)
			items.push_back(part);
		if(loginIndex < items.size())
			item = items[loginIndex++];
		if(auto plus = item.find('+'); plus != std::string::npos)
		{
			stickyFlags |= number(item.substr(plus + 1));
			item.resize(plus);
		}
	}
	if(!pin && c.count("pinpad_wait"))
	{
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while(access(c["pinpad_wait"].c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	CK_RV rv;
	if(!item.empty() && item != "fwd")
		rv = number(item);
	else if(!pin && c.count("pinpad_pin"))
	{
		std::string p = c["pinpad_pin"];
		rv = target->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR*>(p.data()), p.size());
	}
	else
		rv = target->C_Login(session, user, pin, len);
	s << " rv=0x" << std::hex << rv;
	record(s.str());
	return rv;
}

CK_RV wrapSignInit(CK_SESSION_HANDLE session, CK_MECHANISM *m, CK_OBJECT_HANDLE key)
{
	record(mechanismLine("C_SignInit", m));
	return target->C_SignInit(session, m, key);
}

CK_RV wrapSign(CK_SESSION_HANDLE session, CK_BYTE *data, CK_ULONG len, CK_BYTE *sig, CK_ULONG *siglen)
{
	if(sig)
		record("C_Sign data=" + hex(data, len));
	return target->C_Sign(session, data, len, sig, siglen);
}

CK_RV wrapDecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM *m, CK_OBJECT_HANDLE key)
{
	record(mechanismLine("C_DecryptInit", m));
	bool emulate = value(control(), "emulate_oaep") == "1";
	std::lock_guard<std::mutex> lock(stateMutex);
	oaepSessions.erase(session);
	if(!emulate || !m || m->mechanism != CKM_RSA_PKCS_OAEP || m->ulParameterLen != sizeof(CK_RSA_PKCS_OAEP_PARAMS))
		return target->C_DecryptInit(session, m, key);
	OaepState state { *static_cast<CK_RSA_PKCS_OAEP_PARAMS*>(m->pParameter), true };
	CK_MECHANISM raw { CKM_RSA_X_509, nullptr, 0 };
	CK_RV rv = target->C_DecryptInit(session, &raw, key);
	if(rv == CKR_OK)
		oaepSessions[session] = state;
	return rv;
}

const EVP_MD *digestFor(CK_MECHANISM_TYPE m)
{
	switch(m)
	{
	case CKM_SHA_1: case CKG_MGF1_SHA1: return EVP_sha1();
	case CKM_SHA256: case CKG_MGF1_SHA256: return EVP_sha256();
	case CKM_SHA384: case CKG_MGF1_SHA384: return EVP_sha384();
	case CKM_SHA512: case CKG_MGF1_SHA512: return EVP_sha512();
	default: return nullptr;
	}
}

CK_RV wrapDecrypt(CK_SESSION_HANDLE session, CK_BYTE *data, CK_ULONG len, CK_BYTE *out, CK_ULONG *outlen)
{
	OaepState state {};
	{
		std::lock_guard<std::mutex> lock(stateMutex);
		if(auto i = oaepSessions.find(session); i != oaepSessions.end())
			state = i->second;
	}
	if(!state.active)
		return target->C_Decrypt(session, data, len, out, outlen);
	if(!out)
	{
		*outlen = len;
		return CKR_OK;
	}
	std::vector<unsigned char> raw(len);
	CK_ULONG rawlen = raw.size();
	CK_RV rv = target->C_Decrypt(session, data, len, raw.data(), &rawlen);
	{
		std::lock_guard<std::mutex> lock(stateMutex);
		oaepSessions.erase(session);
	}
	if(rv != CKR_OK)
		return rv;
	const EVP_MD *md = digestFor(state.params.hashAlg), *mgf = digestFor(state.params.mgf);
	if(!md || !mgf || state.params.source != CKZ_DATA_SPECIFIED)
		return CKR_MECHANISM_PARAM_INVALID;
	std::vector<unsigned char> plain(rawlen);
	// The encoded message starts with a zero byte that the decoder takes separately.
	int n = RSA_padding_check_PKCS1_OAEP_mgf1(plain.data(), int(plain.size()), raw.data() + 1, int(rawlen - 1),
		int(rawlen), static_cast<const unsigned char*>(state.params.pSourceData), int(state.params.ulSourceDataLen), md, mgf);
	if(n < 0)
		return CKR_ENCRYPTED_DATA_INVALID;
	if(*outlen < CK_ULONG(n))
		return CKR_BUFFER_TOO_SMALL;
	memcpy(out, plain.data(), n);
	*outlen = n;
	return CKR_OK;
}

CK_RV wrapDeriveKey(CK_SESSION_HANDLE session, CK_MECHANISM *m, CK_OBJECT_HANDLE base,
	CK_ATTRIBUTE *tmpl, CK_ULONG count, CK_OBJECT_HANDLE *key)
{
	std::ostringstream s;
	s << mechanismLine("C_DeriveKey", m) << " template=";
	for(CK_ULONG i = 0; i < count; ++i)
		s << (i ? ";" : "") << std::hex << tmpl[i].type << ":" << hex(tmpl[i].pValue, tmpl[i].ulValueLen);
	record(s.str());
	return target->C_DeriveKey(session, m, base, tmpl, count, key);
}

CK_RV wrapOpenSession(CK_SLOT_ID slot, CK_FLAGS flags, void *app, CK_NOTIFY notify, CK_SESSION_HANDLE *session)
{
	CK_RV rv = target->C_OpenSession(slot, flags, app, notify, session);
	std::ostringstream s;
	s << "C_OpenSession flags=0x" << std::hex << flags << " rv=0x" << rv;
	record(s.str());
	return rv;
}

CK_RV wrapCloseSession(CK_SESSION_HANDLE session)
{
	record("C_CloseSession");
	return target->C_CloseSession(session);
}

CK_RV wrapLogout(CK_SESSION_HANDLE session)
{
	record("C_Logout");
	return target->C_Logout(session);
}

CK_RV wrapGetFunctionList(CK_FUNCTION_LIST **list);

bool setup()
{
	if(target)
		return true;
	const char *path = getenv("QSCRIVO_TESTP11_TARGET");
	void *h = dlopen(path ? path : "/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_LOCAL);
	if(!h)
		return false;
	auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(h, "C_GetFunctionList"));
	if(!get || get(&target) != CKR_OK || !target)
		return false;
	ours = *target;
	ours.C_Initialize = wrapInitialize;
	ours.C_Finalize = wrapFinalize;
	ours.C_GetInfo = wrapGetInfo;
	ours.C_GetFunctionList = wrapGetFunctionList;
	ours.C_GetSlotList = wrapGetSlotList;
	ours.C_GetSlotInfo = wrapGetSlotInfo;
	ours.C_GetTokenInfo = wrapGetTokenInfo;
	ours.C_GetMechanismList = wrapGetMechanismList;
	ours.C_OpenSession = wrapOpenSession;
	ours.C_CloseSession = wrapCloseSession;
	ours.C_Login = wrapLogin;
	ours.C_Logout = wrapLogout;
	ours.C_SignInit = wrapSignInit;
	ours.C_Sign = wrapSign;
	ours.C_DecryptInit = wrapDecryptInit;
	ours.C_Decrypt = wrapDecrypt;
	ours.C_DeriveKey = wrapDeriveKey;
	return true;
}

CK_RV wrapGetFunctionList(CK_FUNCTION_LIST **list)
{
	static std::mutex m;
	std::lock_guard<std::mutex> lock(m);
	if(!list)
		return CKR_ARGUMENTS_BAD;
	if(!setup())
		return CKR_GENERAL_ERROR;
	*list = &ours;
	return CKR_OK;
}

} // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST **list)
{
	return wrapGetFunctionList(list);
}
